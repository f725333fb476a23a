/*
 * A minimal blocking HTTP/1.1 client over POSIX sockets, used by tests to see the server's exact
 * bytes. Send builds the request text and hands it to Raw, which connects on first use, writes
 * everything, then parses one reply out of buffer_. Bytes read past that reply stay in buffer_ for
 * the next call on the same connection. The connection is reused until a reply says Connection:
 * close, after which the next Raw reconnects.
 */
#include "support/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace sc::test {

namespace {

// ASCII case-insensitive comparison; the unsigned char casts keep bytes above 127 from reaching
// tolower as negative values.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Base64(const std::string& in) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Standard base64: every three input bytes become four characters taken six bits at a time
    // from the 24-bit value v.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                     (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
        out += {a[v >> 18], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    // A tail of one byte gives two characters plus "==", and two bytes give three plus "="; "ab"
    // (0x61 0x62) makes v = 0x616200 and "YWI=".
    if (i < in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
        out += {a[v >> 18], a[(v >> 12) & 63], i + 1 < in.size() ? a[(v >> 6) & 63] : '=', '='};
    }
    return out;
}

}  // namespace

std::string HttpReply::Header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (SameNoCase(n, name)) return v;
    return {};
}

int HttpReply::HeaderCount(const std::string& name) const {
    int count = 0;
    // The bool adds as 0 or 1, so tests can catch a header the server sent more than once.
    for (const auto& [n, v] : headers) count += SameNoCase(n, name);
    return count;
}

std::string BasicAuth(const std::string& user, const std::string& password) {
    return "Basic " + Base64(user + ":" + password);
}

std::string DefaultAuth() {
    return BasicAuth("grembalito", "grembalito");
}

std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Any other byte, including blanks and each byte of a UTF-8 accent, becomes %XX: a blank
        // gives %20 and "é" gives %C3%A9.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*' || c == ',') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

HttpClient::HttpClient(int port) : port_(port) {}

HttpClient::HttpClient(int port, std::string from) : port_(port), from_(std::move(from)) {}

HttpClient::~HttpClient() {
    if (fd_ >= 0) ::close(fd_);
}

void HttpClient::Connect() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    int yes = 1;
    // TCP_NODELAY sends small requests at once. The 20-second receive time-out makes a silent
    // server end in a failed recv, which Raw turns into an exception instead of a hung test.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    timeval tv{20, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!from_.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // Binding to another loopback address before connecting makes the server see a different
        // peer; port 0 lets the system pick the local port.
        inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
            throw std::runtime_error(std::string("bind failed: ") + std::strerror(errno));
        }
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
    }
    // Bytes left from an earlier, closed connection must not be parsed as part of the new one.
    buffer_.clear();
}

HttpReply HttpClient::Raw(const std::string& request, bool head) {
    if (fd_ < 0) Connect();
    for (std::size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the server may refuse early; read what it answered
        sent += static_cast<std::size_t>(n);
    }
    auto fill = [&]() {
        char chunk[65536];
        ssize_t n;
        // With a receive time-out set, Linux ends a wait with EINTR when the process is stopped and
        // continued (a debugger, a job control stop): not the server's doing.
        do {
            n = ::recv(fd_, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    };
    HttpReply reply;
    std::size_t end;
    while (true) {
        // A 100 Continue is not the reply.
        end = buffer_.find("\r\n\r\n");
        // rfind at position 0 tests that the buffer begins with that status; the interim head and
        // its blank line are dropped, and the loop looks again, reading more if needed.
        if (end != std::string::npos && buffer_.rfind("HTTP/1.1 100", 0) == 0) {
            buffer_.erase(0, end + 4);
            continue;
        }
        if (end != std::string::npos) break;
        if (!fill()) throw std::runtime_error("connection closed before a reply");
    }
    // head_ excludes the blank line; after the erase, the buffer holds only the body and anything
    // that follows it.
    const std::string head_ = buffer_.substr(0, end);
    buffer_.erase(0, end + 4);
    std::size_t lineEnd = head_.find("\r\n");
    reply.statusLine = head_.substr(0, lineEnd);
    // The code is the three characters after "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404; a
    // status line too short or without digits there makes substr or stoi throw.
    reply.status = std::stoi(reply.statusLine.substr(9, 3));
    // Each pass takes the text between the previous CRLF and the next; the last header has no CRLF
    // after it, so npos takes the rest and ends the loop.
    while (lineEnd != std::string::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head_.find("\r\n", start);
        const std::string line =
            head_.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
        const auto colon = line.find(':');
        // Lines without a colon are skipped, and only leading blanks of a value are trimmed.
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        reply.headers.emplace_back(line.substr(0, colon), value);
    }
    const std::string lengthText = reply.Header("Content-Length");
    // A HEAD reply's Content-Length describes the body a GET would have, so it is ignored; a reply
    // without the header is read as having no body.
    const std::size_t length = head || lengthText.empty() ? 0 : std::stoul(lengthText);
    while (buffer_.size() < length)
        if (!fill()) throw std::runtime_error("connection closed inside a body");
    reply.body = buffer_.substr(0, length);
    reply.raw = head_ + "\r\n\r\n" + reply.body;
    buffer_.erase(0, length);
    // After Connection: close the socket is shut, so Closed() reports it and the next call
    // reconnects.
    if (SameNoCase(reply.Header("Connection"), "close")) {
        ::close(fd_);
        fd_ = -1;
    }
    return reply;
}

HttpReply HttpClient::Send(const std::string& method, const std::string& target, const std::string& auth,
                           const std::string& body, const std::string& contentType,
                           const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!auth.empty()) request += "Authorization: " + auth + "\r\n";
    if (!contentType.empty()) request += "Content-Type: " + contentType + "\r\n";
    // Content-Length: 0 is still sent for an empty POST, PUT or PATCH, so the server does not wait
    // for a body.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& [n, v] : extraHeaders) request += n + ": " + v + "\r\n";
    request += "\r\n" + body;
    return Raw(request, method == "HEAD");
}

}  // namespace sc::test
