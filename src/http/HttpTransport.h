#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/Pipeline.h"

namespace sc::http {

// What one client may cost the server. Idle and slow connections hold a socket and a timer, never a thread.
struct TransportLimits {
    // Waiting for the first byte of the next request on a kept-alive (or fresh) connection.
    std::chrono::milliseconds idle{5000};
    // From the first byte of a request to the end of its header, and from there to the end of its body.
    std::chrono::milliseconds header{10000};
    std::chrono::milliseconds body{30000};
    // A reply must make progress within this time; a 70 MB catalogue may take longer than that in all.
    std::chrono::milliseconds write{30000};
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxTargetBytes = 8192;
    std::size_t maxBodyBytes = 1024 * 1024;
    // A phone or tablet keeps a handful of connections (5 to 6 for the usual HTTP clients); 32 per
    // address leaves room for two apps on one tablet and its reconnections, and lets a dozen hostile
    // addresses hold a tenth of the total. A load generator on one host needs this raised. When the
    // total is reached, a new connection closes one that has not yet made a request of its own (nothing
    // read yet, a request still arriving, or only refused for its credentials): the oldest of the address
    // that holds the most of them.
    std::size_t maxConnections = 4096;
    std::size_t maxConnectionsPerAddress = 32;
    // Requests running their handlers at once; 0 chooses four per core (at least four cores counted),
    // twice the pipeline's own gate, so refusals and replies without a handler never wait behind gated
    // requests. Beyond it, requests wait their turn without a thread, one client address after another.
    unsigned workers = 0;
    // Sockets are shared among this many loops, each served by one thread at a time that waits on them,
    // reads, runs handlers and writes; a loop whose thread stays in a handler goes to an idle thread. 0
    // chooses one per core (two to eight).
    unsigned ioThreads = 0;
    // Stand-in threads lent to handlers that wait on something outside the server (EsperaExterna).
    unsigned maxLentThreads = 64;
};

// An event-driven HTTP/1.1 server (Boost.Beast over Boost.Asio). A few loops serve every socket; the
// thread that reads a whole request runs its handler and writes its reply, so a request costs no
// hand-over between threads. Only one request is read at a time per connection; replies go out with
// their headers ordered by name, as the waiter apps have always seen them.
class HttpTransport {
public:
    // Runs on one of the server's threads; may block (the database) but should not throw.
    using Handler = std::function<Reply(Request&&)>;

    // everyReply: headers added to every reply, the transport's own refusals included.
    HttpTransport(Handler handler, std::vector<std::pair<std::string, std::string>> everyReply,
                  TransportLimits limits = {});
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Binds host:port (port 0: any free port) and starts serving. Returns "" when listening, otherwise
    // the listener's error text.
    std::string Listen(const std::string& host, int port);
    // Stops accepting, closes every connection and waits for the requests in progress.
    void Stop();
    int Port() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// The status line's text for the codes this server sends.
const char* StatusText(int status);

}  // namespace sc::http
