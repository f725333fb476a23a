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
    std::string peer;  // the client's IP address as text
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

// Held by a handler while it waits on something outside the server (a printer's job outcome, for
// seconds): its handler slot goes to the next request meanwhile, and its thread is lent to the transport
// (a stand-in serves the others); when the scope ends the handler takes a slot again, in its client's
// turn. Outside a request, or nested, it does nothing.
class EsperaExterna {
public:
    EsperaExterna();
    ~EsperaExterna();
    EsperaExterna(const EsperaExterna&) = delete;
    EsperaExterna& operator=(const EsperaExterna&) = delete;
};

// The wrapping of a jmWrapped event's settled text.
std::string WrapReply(const std::string& text);

}  // namespace sc::http
