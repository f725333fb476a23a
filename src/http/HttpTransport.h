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
    // A restaurant has tens of phones with a few connections each. The per-address cap stays above the
    // 256 connections a load generator opens from one host, and lets no single host hold more than an
    // eighth of the total; the total keeps well inside the process's descriptor limit.
    std::size_t maxConnections = 4096;
    std::size_t maxConnectionsPerAddress = 512;
    // Threads that run the handlers; 0 chooses four per core (at least four cores counted), twice the
    // pipeline's own gate, so refusals and replies without a handler never wait behind gated requests.
    unsigned workers = 0;
    // Threads that read and write the sockets; 0 chooses one per four cores (one to four).
    unsigned ioThreads = 0;
};

// An event-driven HTTP/1.1 server (Boost.Beast over Boost.Asio). Requests are parsed on a few I/O
// threads within the limits above and run on a fixed pool of worker threads, one request at a time per
// connection; replies go out with their headers ordered by name, as the waiter apps have always seen them.
class HttpTransport {
public:
    // Runs on a worker thread; may block (the database) but should not throw.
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
