#include "http/HttpTransport.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "util/AsciiText.h"

namespace sc::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A kept-alive connection is closed after this many requests, as the apps have always seen it.
constexpr std::size_t kKeepAliveRequests = 100000;
// After a refusal the client's unread bytes are drained for a while, so that closing does not reset the
// connection under a reply the client has not read yet.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);

using Headers = std::vector<std::pair<std::string, std::string>>;

// Jobs start in the order they were posted, on a fixed set of threads. A job goes to the worker that
// went idle last: its cache is still warm, and a light load keeps to a few threads.
class WorkerPool {
public:
    explicit WorkerPool(unsigned threads) {
        idle_.reserve(threads);
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
    }
    ~WorkerPool() { Stop(); }

    void Post(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (!idle_.empty()) {
            Idle* worker = idle_.back();
            idle_.pop_back();
            worker->job = std::move(job);
            worker->wake.notify_one();
            return;
        }
        jobs_.push_back(std::move(job));
    }

    // Waits for the jobs running; those not started are dropped.
    void Stop() {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            dropped.swap(jobs_);
            for (Idle* worker : idle_) worker->wake.notify_one();
        }
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    struct Idle {
        std::condition_variable wake;
        std::function<void()> job;
    };

    void Run() {
        Idle me;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopping_) return;
            std::function<void()> job;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else {
                idle_.push_back(&me);
                me.wake.wait(lock, [&] { return stopping_ || me.job; });
                if (!me.job) {
                    std::erase(idle_, &me);
                    return;
                }
                job = std::move(me.job);
                me.job = nullptr;
            }
            lock.unlock();
            job();
            job = nullptr;  // what the job holds goes before the next wait
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::vector<Idle*> idle_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

std::string_view View(beast::string_view text) {
    return {text.data(), text.size()};
}

bool LessNoCase(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

bool HasToken(std::string_view list, std::string_view token) {
    for (const auto& item : bhttp::token_list(beast::string_view(list.data(), list.size())))
        if (EqualsNoCase(View(item), token)) return true;
    return false;
}

// The status line and headers of a reply. Headers go out sorted by name, letter case ignored, in the
// order the waiter apps have always received them.
std::string Head(const Reply& reply, const Headers& everyReply, std::chrono::milliseconds idle,
                 bool announceClose, bool headRequest) {
    std::vector<std::pair<std::string_view, std::string>> fields;
    for (const auto& [name, value] : everyReply) fields.emplace_back(name, value);
    for (const auto& [name, value] : reply.headers) fields.emplace_back(name, value);
    if (!reply.contentType.empty())
        fields.emplace_back("Content-Type", reply.contentType);
    else if (!reply.body.empty())
        fields.emplace_back("Content-Type", "text/plain");
    fields.emplace_back("Content-Length", std::to_string(reply.body.size()));
    if (announceClose)
        fields.emplace_back("Connection", "close");
    else
        fields.emplace_back("Keep-Alive", "timeout=" + std::to_string(idle.count() / 1000) +
                                              ", max=" + std::to_string(kKeepAliveRequests));
    if (headRequest) fields.emplace_back("Accept-Ranges", "bytes");
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return LessNoCase(a.first, b.first); });

    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) + "\r\n";
    for (const auto& [name, value] : fields) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    return head;
}

bool IsParseError(const beast::error_code& ec) {
    return ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category();
}

// Lets the process hold the sockets its caps allow: the soft descriptor limit is often 1,024.
void RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

class Session;

}  // namespace

struct HttpTransport::Impl : std::enable_shared_from_this<HttpTransport::Impl> {
    Impl(Handler h, Headers headers, TransportLimits l)
        : handler(std::move(h)), everyReply(std::move(headers)), limits(l) {}

    void Accept();
    void Admit(tcp::socket socket);
    void Forget(Session* session, const asio::ip::address& address);
    void Stop();

    const Handler handler;
    const Headers everyReply;
    const TransportLimits limits;

    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(io);
    tcp::acceptor acceptor{acceptStrand};
    asio::steady_timer acceptRetry{acceptStrand};
    std::vector<std::thread> ioThreads;
    std::unique_ptr<WorkerPool> workers;
    int port = 0;

    std::mutex mutex;  // guards everything below
    std::size_t open = 0;
    std::map<asio::ip::address, std::size_t> perAddress;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    bool stopping = false;
    std::size_t ioThreadsDone = 0;
    std::condition_variable ioThreadDone;
};

namespace {

// One client connection. Everything runs on the connection's strand, except the handler, which runs on a
// worker thread and hands its reply back to the strand. Only one request is read at a time.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<HttpTransport::Impl> server, tcp::socket socket, asio::ip::address address)
        : server_(std::move(server)),
          limits_(server_->limits),
          socket_(std::move(socket)),
          address_(std::move(address)),
          timer_(socket_.get_executor()),
          buffer_(limits_.maxHeaderBytes + 4096) {}

    ~Session() { server_->Forget(this, address_); }

    void Start() {
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
    }

    void Close() {
        if (closed_) return;
        {
            std::lock_guard lock(socketMutex_);
            closed_ = true;
            beast::error_code ec;
            socket_.close(ec);
        }
        timer_.cancel();
    }

    // On the worker thread, right after the handler: sends what the socket takes at once, so the reply
    // does not wait for an I/O thread; returns the bytes sent. Nothing else uses the socket meanwhile
    // but Close(), hence the lock.
    std::size_t SendNow(const std::string& head, const std::string& body) {
        std::lock_guard lock(socketMutex_);
        if (closed_) return 0;
        iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                           {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = body.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    asio::any_io_executor Executor() { return socket_.get_executor(); }

private:
    void Arm(std::chrono::milliseconds after) {
        timer_.expires_after(after);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            // A wait that completed just as the timer was set again is not a deadline.
            if (ec || self->closed_ || self->timer_.expiry() > Clock::now()) return;
            self->Close();
        });
    }

    void WaitForRequest() {
        if (closed_) return;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
        parser_->body_limit(limits_.maxBodyBytes);
        if (buffer_.size() > 0) return ReadHeader();  // pipelined: the next request is already here
        // An idle connection keeps its socket and timer only.
        buffer_.shrink_to_fit();
        Arm(limits_.idle);
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (self->closed_) return;
            if (ec) return self->Close();
            self->ReadHeader();
        });
    }

    void ReadHeader() {
        Arm(limits_.header);
        bhttp::async_read_header(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (closed_) return;
        if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return Refuse(431);
        // The parser refuses a declared length over the cap before a byte of the body is read.
        if (ec == bhttp::error::body_limit) return Refuse(413);
        if (ec && IsParseError(ec) && ec != bhttp::error::end_of_stream &&
            ec != bhttp::error::partial_message)
            return Refuse(400);
        if (ec) return Close();
        const auto& request = parser_->get();
        if (request.target().size() > limits_.maxTargetBytes) return Refuse(414);
        if (parser_->is_done()) return Dispatch();
        if (EqualsNoCase(View(request[bhttp::field::expect]), "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            Arm(limits_.write);
            asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                  if (self->closed_) return;
                                  if (ec) return self->Close();
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        Arm(limits_.body);
        bhttp::async_read(
            socket_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (closed_) return;
        if (ec == bhttp::error::body_limit) return Refuse(413);
        if (ec && IsParseError(ec) && ec != bhttp::error::end_of_stream &&
            ec != bhttp::error::partial_message)
            return Refuse(400);
        if (ec) return Close();
        Dispatch();
    }

    void Dispatch() {
        // A handler may take its time; nothing is read meanwhile. A far expiry also voids a deadline
        // that fired just now and is still queued.
        timer_.expires_at(Clock::time_point::max());
        auto& message = parser_->get();
        Request request{std::string(View(message.method_string())),
                        std::string(View(message.target())),
                        std::string(View(message[bhttp::field::authorization])),
                        std::string(View(message[bhttp::field::content_type])),
                        std::move(message.body()),
                        address_.to_string()};
        const bool headRequest = message.method() == bhttp::verb::head;
        const std::string_view connection = View(message[bhttp::field::connection]);
        // "Connection: close" is answered in kind; an HTTP/1.0 client without keep-alive is closed quietly.
        const bool announceClose = HasToken(connection, "close") || ++served_ >= kKeepAliveRequests;
        const bool closeAfter =
            announceClose || (message.version() < 11 && !HasToken(connection, "keep-alive"));
        parser_.reset();

        server_->workers->Post([self = shared_from_this(), request = std::move(request), headRequest,
                                announceClose, closeAfter]() mutable {
            std::optional<Reply> reply;
            try {
                reply = self->server_->handler(std::move(request));
            } catch (...) {
            }
            if (!reply) {
                asio::post(self->Executor(), [self] { self->Close(); });
                return;
            }
            std::string head =
                Head(*reply, self->server_->everyReply, self->limits_.idle, announceClose, headRequest);
            std::string body = headRequest ? std::string() : std::move(reply->body);
            const std::size_t sent = self->SendNow(head, body);
            asio::post(self->Executor(),
                       [self, head = std::move(head), body = std::move(body), closeAfter, sent]() mutable {
                           self->Send(std::move(head), std::move(body), closeAfter, sent);
                       });
        });
    }

    // The transport's own refusals: an empty body, and the connection closes after it.
    void Refuse(int status) {
        parser_.reset();
        Reply reply;
        reply.status = status;
        Send(Head(reply, server_->everyReply, limits_.idle, true, false), {}, true);
    }

    void Send(std::string head, std::string body, bool closeAfter, std::size_t sent = 0) {
        if (closed_) return;
        head_ = std::move(head);
        body_ = std::move(body);
        sent_ = sent;
        closeAfter_ = closeAfter;
        WriteMore();
    }

    void WriteMore() {
        if (sent_ == head_.size() + body_.size()) {
            head_.clear();
            std::string().swap(body_);
            if (closeAfter_) return Linger();
            return WaitForRequest();
        }
        // The deadline is for progress: a long reply to a slow phone is fine as long as it moves.
        Arm(limits_.write);
        std::array<asio::const_buffer, 2> pieces;
        if (sent_ < head_.size())
            pieces = {asio::buffer(head_) + sent_, asio::buffer(body_)};
        else
            pieces = {asio::buffer(body_) + (sent_ - head_.size()), asio::const_buffer()};
        socket_.async_write_some(pieces, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            if (self->closed_) return;
            if (ec) return self->Close();
            self->sent_ += n;
            self->WriteMore();
        });
    }

    void Linger() {
        beast::error_code ec;
        socket_.shutdown(tcp::socket::shutdown_send, ec);
        socket_.non_blocking(true, ec);
        if (ec) return Close();
        Arm(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
        Drain();
    }

    void Drain() {
        socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (self->closed_) return;
            if (ec) return self->Close();
            std::array<char, 16384> scrap;
            for (int i = 0; i < 8; ++i) {
                self->socket_.read_some(asio::buffer(scrap), ec);
                if (ec == asio::error::would_block) return self->Drain();
                if (ec) return self->Close();
            }
            self->Drain();
        });
    }

    std::shared_ptr<HttpTransport::Impl> server_;
    const TransportLimits& limits_;
    tcp::socket socket_;
    const asio::ip::address address_;
    asio::steady_timer timer_;
    beast::flat_buffer buffer_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    std::size_t served_ = 0;
    std::string head_, body_;
    std::size_t sent_ = 0;
    bool closeAfter_ = false;
    bool closed_ = false;
    std::mutex socketMutex_;  // Close() against a worker's SendNow()
};

}  // namespace

void HttpTransport::Impl::Accept() {
    acceptor.async_accept(asio::make_strand(io),
                          [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
                              if (!self->acceptor.is_open()) return;
                              if (ec) {
                                  // Out of descriptors, most likely: try again shortly rather than spin.
                                  self->acceptRetry.expires_after(kAcceptRetry);
                                  self->acceptRetry.async_wait([self](beast::error_code ec) {
                                      if (!ec) self->Accept();
                                  });
                                  return;
                              }
                              self->Admit(std::move(socket));
                              self->Accept();
                          });
}

void HttpTransport::Impl::Admit(tcp::socket socket) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<Session> session;
    {
        std::lock_guard lock(mutex);
        auto& fromThere = perAddress[peer.address()];
        if (stopping || open >= limits.maxConnections || fromThere >= limits.maxConnectionsPerAddress) {
            if (fromThere == 0) perAddress.erase(peer.address());
            socket.close(ec);  // over the cap: refused at once, never queued
            return;
        }
        ++open;
        ++fromThere;
        session = std::make_shared<Session>(shared_from_this(), std::move(socket), peer.address());
        sessions.emplace(session.get(), session);
    }
    session->Start();
}

void HttpTransport::Impl::Forget(Session* session, const asio::ip::address& address) {
    std::lock_guard lock(mutex);
    sessions.erase(session);
    --open;
    const auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

void HttpTransport::Impl::Stop() {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        stopping = true;
        for (auto& [key, weak] : sessions)
            if (auto s = weak.lock()) live.push_back(std::move(s));
    }
    if (ioThreads.empty()) {
        // Never listened: nothing runs the strand, and a posted close would keep this alive.
        beast::error_code ec;
        acceptor.close(ec);
        return;
    }
    asio::post(acceptStrand, [self = shared_from_this()] {
        beast::error_code ec;
        self->acceptor.close(ec);
        self->acceptRetry.cancel();
    });
    for (auto& s : live) asio::post(s->Executor(), [s] { s->Close(); });
    live.clear();
    // Requests in progress finish; their replies find their connections closed.
    if (workers) workers->Stop();
    work.reset();
    {
        std::unique_lock lock(mutex);
        if (!ioThreadDone.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return ioThreadsDone == ioThreads.size(); }))
            io.stop();
    }
    for (auto& t : ioThreads)
        if (t.joinable()) t.join();
}

HttpTransport::HttpTransport(Handler handler, std::vector<std::pair<std::string, std::string>> everyReply,
                             TransportLimits limits)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(everyReply), limits)) {}

HttpTransport::~HttpTransport() {
    Stop();
}

int HttpTransport::Port() const {
    return impl_->port;
}

std::string HttpTransport::Listen(const std::string& host, int port) {
    Impl& s = *impl_;
    const std::string failure = "Não foi possível escutar na porta " + std::to_string(port) + ": ";
    beast::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec || port < 0 || port > 65535) return failure + "endereço inválido";
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    // SO_REUSEADDR only: sharing the port with a second server must fail, not split the phones between them.
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        s.acceptor.close(ignored);
        return failure + ec.message();
    }
    s.port = s.acceptor.local_endpoint(ec).port();
    RaiseDescriptorLimit(s.limits.maxConnections + 1024);

    const unsigned cores = std::max(4u, std::thread::hardware_concurrency());
    const unsigned workers = s.limits.workers ? s.limits.workers : cores * 4;
    const unsigned ioThreads = s.limits.ioThreads ? s.limits.ioThreads : std::clamp(cores / 4, 1u, 4u);
    s.workers = std::make_unique<WorkerPool>(workers);
    s.work.emplace(s.io.get_executor());
    for (unsigned i = 0; i < ioThreads; ++i)
        s.ioThreads.emplace_back([impl = impl_] {
            impl->io.run();
            std::lock_guard lock(impl->mutex);
            ++impl->ioThreadsDone;
            impl->ioThreadDone.notify_all();
        });
    asio::post(s.acceptStrand, [impl = impl_] { impl->Accept(); });
    return {};
}

void HttpTransport::Stop() {
    impl_->Stop();
}

const char* StatusText(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return status < 300 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

}  // namespace sc::http
