#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sc::http {

enum class Direction { In, Out, InOut };
enum class ParamType { Text, Date };

// One named request parameter, its value as extracted from the query string or form body.
struct Param {
    std::string name;
    std::string value;
    Direction direction = Direction::In;
    ParamType type = ParamType::Text;
    bool encoded = false;
};

// Reading a name that the request did not carry and the event does not declare.
class ParamError : public std::runtime_error {
public:
    ParamError() : std::runtime_error("Invalid DWParam") {}
};

// The request's parameters, in order. Lookup ignores letter case; the first occurrence wins.
class Params {
public:
    Params() = default;
    Params(std::initializer_list<Param> list) : list_(list) {}

    void Add(Param param) { list_.push_back(std::move(param)); }
    bool Has(std::string_view name) const { return Find(name) != nullptr; }
    const std::vector<Param>& All() const { return list_; }

    // The client's address, for a handler that counts its failed logins.
    void SetPeer(std::string peer) { peer_ = std::move(peer); }
    const std::string& Peer() const { return peer_; }

    // The value as a handler reads it: null or empty read as "", otherwise one double quote at the
    // start and one at the end are dropped. Throws ParamError for a name that is not there.
    std::string operator[](std::string_view name) const;

private:
    const Param* Find(std::string_view name) const;
    std::vector<Param> list_;
    std::string peer_;
};

// Percent-decoding as the waiter apps' requests need it: "+" stays "+", a bad escape stays as sent,
// bytes that are not UTF-8 become U+FFFD.
std::string PercentDecode(std::string_view text);

// GET and DELETE: the query string decoded once, split at "&" and at the first "=", names and
// values trimmed; a piece with "dwmark:" is dropped.
Params FromQueryString(std::string_view query);

// A form body (POST, PUT, PATCH): query and body joined by "&", names as sent, values decoded and
// not trimmed; a piece without "=" is named "undefined".
Params FromForm(std::string_view query, std::string_view body);

}  // namespace sc::http
