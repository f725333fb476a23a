#pragma once

#include <string>
#include <utility>
#include <vector>

#include "http/Events.h"

namespace sc::http {

// What the pipeline needs of a request, whatever HTTP library carried it.
struct Request {
    std::string method;
    std::string target;         // path and query string as sent, nothing decoded
    std::string authorization;  // the Authorization header, empty when absent
    std::string contentType;
    std::string body;
};

struct Reply {
    int status = 200;
    std::string contentType;  // empty: no Content-Type header (an empty reply)
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct Credentials {
    std::string user;
    std::string password;
};

inline constexpr const char* kEmptyReply = R"({"MESSAGE":"OK",  "RESULT":"OK"})";
inline constexpr const char* kJsonContentType = "application/json; charset=utf-8";

// The three CORS headers that go out with every reply.
const std::vector<std::pair<std::string, std::string>>& CorsHeaders();

// Every step after the CORS headers: authentication, method, addressing, parameters, the handler,
// the settled (and, for a wrapped event, wrapped) reply.
Reply HandleRequest(const Request& request, const Credentials& credentials, const EventTable& table);

// A handler's wait on something outside the server (a printer's outcome): for its length the
// handler's slot goes to the requests waiting for one, and is taken back (in turn) when it ends.
class EsperaExterna {
public:
    EsperaExterna();
    ~EsperaExterna();
    EsperaExterna(const EsperaExterna&) = delete;
    EsperaExterna& operator=(const EsperaExterna&) = delete;

private:
    bool released_;
};

// The wrapping of a jmWrapped event's settled text.
std::string WrapReply(const std::string& text);

}  // namespace sc::http
