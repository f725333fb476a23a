#pragma once

#include <string>
#include <utility>
#include <vector>

namespace sc::test {

// A reply as it came off the socket: status line, headers in order, body.
struct HttpReply {
    std::string statusLine;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;  // the reply's bytes as they arrived: head, blank line and body

    // The first header of that name (letter case ignored), "" when absent.
    std::string Header(const std::string& name) const;
    int HeaderCount(const std::string& name) const;
};

// "Basic " + base64(user:password).
std::string BasicAuth(const std::string& user, const std::string& password);
std::string DefaultAuth();  // the server's default pair

// Percent-encodes a query value, so blanks, quotes, "&" and accents reach the server as sent; letters,
// digits and "-_.*," go as they are.
std::string UrlEncode(const std::string& text);

// A plain HTTP/1.1 client on one TCP connection to 127.0.0.1, so tests see exactly the bytes the
// server sends. The connection stays open between requests (keep-alive) until the server closes it.
class HttpClient {
public:
    explicit HttpClient(int port);
    // Connects from another loopback address (127.0.0.x), as a second phone would.
    HttpClient(int port, std::string from);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends raw request bytes and reads one reply (by Content-Length; HEAD replies have no body).
    HttpReply Raw(const std::string& request, bool head = false);

    // A request with the given method and target; auth "" sends no Authorization header.
    HttpReply Send(const std::string& method, const std::string& target,
                   const std::string& auth = DefaultAuth(), const std::string& body = {},
                   const std::string& contentType = {},
                   const std::vector<std::pair<std::string, std::string>>& extraHeaders = {});

    HttpReply Get(const std::string& target, const std::string& auth = DefaultAuth()) {
        return Send("GET", target, auth);
    }
    HttpReply PostForm(const std::string& target, const std::string& body,
                       const std::string& auth = DefaultAuth()) {
        return Send("POST", target, auth, body, "application/x-www-form-urlencoded");
    }

    bool Closed() const { return fd_ < 0; }

private:
    void Connect();
    int port_;
    std::string from_;
    int fd_ = -1;
    std::string buffer_;
};

}  // namespace sc::test
