#include "http/HttpTransport.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "http/WorkerLoan.h"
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
constexpr auto kLinger = std::chrono::milliseconds(2000);
constexpr auto kAcceptRetry = std::chrono::milliseconds(50);
// Bytes asked of the socket at a time: a whole usual request, and little memory per connection.
constexpr std::size_t kReadChunk = 4096;
// The first read of a request: a usual request whole, headers and all.
constexpr std::size_t kFirstBytes = 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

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

// Lets the process hold the sockets its caps allow: the soft descriptor limit is often 1,024.
void RaiseDescriptorLimit(std::size_t wanted) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min<rlim_t>(wanted, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Whether a Transfer-Encoding field says the body is chunked and nothing else. Any other coding, or
// chunked not alone and last, leaves the body's end unknown: read as having none, its bytes would pass
// for a second request.
bool OnlyChunked(const bhttp::fields& fields) {
    int chunked = 0, others = 0;
    for (const auto& field : fields) {
        if (field.name() != bhttp::field::transfer_encoding) continue;
        for (const auto& coding : bhttp::token_list(field.value())) {
            if (EqualsNoCase(View(coding), "chunked"))
                ++chunked;
            else
                ++others;
        }
        if (bhttp::token_list(field.value()).begin() == bhttp::token_list(field.value()).end()) ++others;
    }
    return chunked == 1 && others == 0;
}

class Session;

// Requests waiting for a handler turn, one client address after another.
class TurnQueue {
public:
    void Push(const asio::ip::address& address, std::shared_ptr<Session> session) {
        auto& queue = byAddress_[address];
        if (queue.empty()) order_.push_back(address);
        queue.push_back(std::move(session));
        ++size_;
    }
    std::shared_ptr<Session> Pop() {
        const asio::ip::address address = order_.front();
        order_.pop_front();
        auto it = byAddress_.find(address);
        std::shared_ptr<Session> next = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty())
            byAddress_.erase(it);
        else
            order_.push_back(address);
        --size_;
        return next;
    }
    bool Empty() const { return size_ == 0; }
    void Clear() {
        byAddress_.clear();
        order_.clear();
        size_ = 0;
    }

private:
    std::map<asio::ip::address, std::deque<std::shared_ptr<Session>>> byAddress_;
    std::deque<asio::ip::address> order_;
    std::size_t size_ = 0;
};

// Connections that have not made a request of their own yet, by client address, oldest first. When room
// is needed the address holding the most of them gives its oldest: a crowd of idle connections from a
// few addresses cannot push out a phone's connection that is about to send its request.
class Newcomers {
public:
    using Place = std::list<Session*>::iterator;
    Place Add(const asio::ip::address& address, Session* session) {
        auto& list = byAddress_[address];
        return list.insert(list.end(), session);
    }
    void Remove(const asio::ip::address& address, Place place) {
        const auto it = byAddress_.find(address);
        it->second.erase(place);
        if (it->second.empty()) byAddress_.erase(it);
    }
    // Takes out the one to close for room; null when there is none.
    Session* TakeVictim() {
        auto most = byAddress_.end();
        for (auto it = byAddress_.begin(); it != byAddress_.end(); ++it)
            if (most == byAddress_.end() || it->second.size() > most->second.size()) most = it;
        if (most == byAddress_.end()) return nullptr;
        Session* victim = most->second.front();
        most->second.pop_front();
        if (most->second.empty()) byAddress_.erase(most);
        return victim;
    }

private:
    std::map<asio::ip::address, std::list<Session*>> byAddress_;
};

struct Worker;

// A set of sockets and their timers, served by one thread at a time, its owner: the owner waits on the
// sockets itself and runs what they bring, handlers included, so a request costs no wake of another
// thread. When the owner stays in a handler and the loop has other sockets, a watchman hands the loop to
// an idle thread; the old owner finishes its request and goes back to the idle ones.
struct Loop {
    // No one-thread hint: a displaced owner is still inside it (its handler) while its heir runs it, and
    // under that hint what the handler posts waits in the handler's own queue until the handler returns.
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::atomic<Worker*> owner{nullptr};
    std::atomic<std::size_t> sessions{0};
};

// A thread of the server, idle or owning a loop.
struct Worker {
    // When its handler began (steady clock, ns); 0 outside a handler; kRescued once its loop went to
    // another thread.
    std::atomic<std::int64_t> busySince{0};
    bool displaced = false;  // its own thread only
    Loop* next = nullptr;    // the loop handed to it while idle; under the server's lock
    std::condition_variable wake;
};

constexpr std::int64_t kRescued = -1;
// A handler longer than this holds its loop's other sockets: the loop goes to another thread.
constexpr auto kRescueAfter = std::chrono::milliseconds(1);
constexpr auto kWatchEvery = std::chrono::milliseconds(1);
// Rounds of the watchman without a handler running before it sleeps until the next handler.
constexpr int kQuietRounds = 200;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

thread_local Worker* tWorker = nullptr;

}  // namespace

struct HttpTransport::Impl : std::enable_shared_from_this<HttpTransport::Impl>, WorkerLoan {
    Impl(Handler h, Headers headers, TransportLimits l)
        : handler(std::move(h)), everyReply(std::move(headers)), limits(l) {}

    void Accept();
    void Admit(tcp::socket socket, Loop& loop);
    void Forget(Session* session, const asio::ip::address& address, Loop& loop);
    void Stop();

    // Threads: each owns a loop or waits for one; the watchman hands over loops held by long handlers.
    Worker* Spawn(Loop* first);  // under the lock
    void RunWorker(Worker& me, Loop* first);
    void Own(Worker& me, Loop& loop);
    void Watch();
    bool Scan();  // one round of the watchman: whether any owner was in a handler
    bool Rescue(Loop& loop, Worker& owner, std::int64_t since);
    // Around a handler on one of the server's threads.
    void HandlerBegins();
    void HandlerEnds();

    // A handler turn: true when the session may run its handler now; otherwise it is queued and
    // started on its own strand when a turn frees.
    bool TakeTurn(const asio::ip::address& address, const std::shared_ptr<Session>& session);
    void GiveTurnBack();
    bool TryTakeTurn();
    // Starts queued requests while turns are free.
    void StartWaiting();
    // The session has read a whole request; after a reply that refused its credentials it counts as
    // a newcomer again.
    void Proven(Session* session);
    void Unproven(Session* session);

    bool Lend() override;
    void Reclaim() override;

    const Handler handler;
    const Headers everyReply;
    const TransportLimits limits;
    unsigned handlerTurns = 0;
    std::size_t baseThreads = 0;
    std::size_t maxThreads = 0;

    std::vector<std::unique_ptr<Loop>> loops;
    asio::io_context acceptIo{1};
    tcp::acceptor acceptor{acceptIo};
    asio::steady_timer acceptRetry{acceptIo};
    std::thread acceptThread, watchThread;
    int port = 0;

    std::atomic<unsigned> running{0};    // requests in their handlers, lent threads left out
    std::atomic<std::size_t> queued{0};  // the size of `waiting`
    std::atomic<bool> stopping{false};
    std::atomic<bool> watchDozing{false};

    std::mutex mutex;  // guards everything below
    std::size_t open = 0;
    std::size_t evicting = 0;  // closed for room, not gone yet
    std::map<asio::ip::address, std::size_t> perAddress;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
    Newcomers newcomers;
    TurnQueue waiting;
    unsigned lent = 0;
    // Every record made, kept while the server lives (the watchman may still read one whose thread left);
    // a new thread takes a freed one.
    std::vector<std::unique_ptr<Worker>> workers;
    std::vector<Worker*> idle, freeRecords;
    std::size_t alive = 0;  // worker threads
    std::condition_variable threadDone, watchWake;
};

namespace {

// One client connection. Everything runs on the connection's strand, the handler included: the thread
// that completes a request answers it. Only one request is read at a time.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(std::shared_ptr<HttpTransport::Impl> server, tcp::socket socket, asio::ip::address address,
            Loop& loop)
        : server_(std::move(server)),
          loop_(loop),
          limits_(server_->limits),
          socket_(std::move(socket)),
          address_(std::move(address)),
          peer_(address_.to_string()),
          timer_(socket_.get_executor()),
          tick_(std::min({limits_.idle, limits_.header, limits_.body, limits_.write,
                          std::chrono::duration_cast<std::chrono::milliseconds>(kLinger)})),
          buffer_(limits_.maxHeaderBytes + 4096) {}

    ~Session() { server_->Forget(this, address_, loop_); }

    void Start() {
        asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
            beast::error_code ec;
            self->socket_.non_blocking(true, ec);
            if (ec) return self->Close();
            self->Tick();
            self->WaitForRequest();
        });
    }

    // On the strand.
    void Close() {
        if (closed_) return;
        closed_ = true;
        beast::error_code ec;
        socket_.close(ec);
        timer_.cancel();
    }

    // On the strand, with a handler turn taken for it.
    void RunHandler() {
        if (closed_) return server_->GiveTurnBack();
        std::optional<Reply> reply;
        server_->HandlerBegins();
        try {
            reply = server_->handler(std::move(*request_));
        } catch (...) {
        }
        server_->HandlerEnds();
        request_.reset();
        server_->GiveTurnBack();
        if (!reply) return Close();
        if (reply->status == 401) server_->Unproven(this);
        std::string head = Head(*reply, server_->everyReply, limits_.idle, announceClose_, headRequest_);
        std::string body = headRequest_ ? std::string() : std::move(reply->body);
        const std::size_t sent = SendNow(head, body);
        Send(std::move(head), std::move(body), closeAfter_, sent);
    }

    asio::any_io_executor Executor() { return socket_.get_executor(); }
    const asio::ip::address& Address() const { return address_; }
    // Marked under the server's lock when closed to make room.
    bool evicted_ = false;
    Newcomers::Place newcomer_;
    std::atomic<bool> isNewcomer_{false};

private:
    // Deadlines are checked by one timer that wakes at least every `tick_`; moving a deadline is a
    // store, not a timer operation per request.
    void Deadline(std::chrono::milliseconds after) { deadline_ = Clock::now() + after; }

    void Tick() {
        const auto now = Clock::now();
        timer_.expires_at(std::min(deadline_, now + tick_));
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->closed_) return;
            if (Clock::now() >= self->deadline_) return self->Close();
            self->Tick();
        });
    }

    std::size_t SendNow(const std::string& head, const std::string& body) {
        iovec pieces[2] = {{const_cast<char*>(head.data()), head.size()},
                           {const_cast<char*>(body.data()), body.size()}};
        msghdr message{};
        message.msg_iov = pieces;
        message.msg_iovlen = body.empty() ? 1 : 2;
        const ssize_t n = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    void WaitForRequest() {
        if (closed_) return;
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(limits_.maxHeaderBytes));
        parser_->body_limit(limits_.maxBodyBytes);
        headerSeen_ = false;
        if (buffer_.size() > 0) {  // pipelined: the next request is already here
            Deadline(limits_.header);
            return Later(&Session::Parse);
        }
        Deadline(limits_.idle);
        // An idle connection keeps its socket, its timer and a small buffer for the first bytes of its
        // next request. Reading into it, rather than waiting for the socket to become readable, tries the
        // socket at once and leaves the poller's registration as it is: no system call to re-arm it.
        buffer_.shrink_to_fit();
        socket_.async_read_some(asio::buffer(first_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (self->closed_) return;
                                    if (ec) return self->Close();
                                    self->Deadline(self->limits_.header);
                                    std::memcpy(self->buffer_.prepare(n).data(), self->first_.data(), n);
                                    self->buffer_.commit(n);
                                    self->Parse();
                                });
    }

    // Goes on with a step once the caller has returned (always in tail position): a connection answered
    // request after request on one thread keeps a flat stack.
    void Later(void (Session::*step)()) {
        next_ = step;
        if (stepping_) return;
        stepping_ = true;
        while (next_) (this->*std::exchange(next_, nullptr))();
        stepping_ = false;
    }

    // Reads what the socket has and parses it; waits for more when it has nothing.
    void Read() {
        if (closed_) return;
        const std::size_t room = std::min(buffer_.max_size() - buffer_.size(), kReadChunk);
        if (room == 0) return Refuse(headerSeen_ ? 400 : 431);
        beast::error_code ec;
        const std::size_t n = socket_.read_some(buffer_.prepare(room), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
                if (self->closed_) return;
                if (ec) return self->Close();
                self->Read();
            });
            return;
        }
        if (ec) return Close();
        buffer_.commit(n);
        Parse();
    }

    void Parse() {
        for (;;) {
            if (buffer_.size() == 0) return Read();
            beast::error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            if (ec == bhttp::error::need_more) return Read();
            if (ec == bhttp::error::header_limit) return Refuse(431);
            // The parser refuses a declared length over the cap before a byte of the body is read.
            if (ec == bhttp::error::body_limit) return Refuse(413);
            if (ec) return Refuse(400);
            if (!headerSeen_ && parser_->is_header_done()) {
                headerSeen_ = true;
                if (!HeaderAccepted()) return;
                if (!parser_->is_done() && Continue()) return;
            }
            if (parser_->is_done()) return Dispatch();
            if (used == 0) return Read();
        }
    }

    // Checks made once the header is whole; false when the request was refused.
    bool HeaderAccepted() {
        const auto& request = parser_->get();
        if (request.target().size() > limits_.maxTargetBytes) {
            Refuse(414);
            return false;
        }
        if (request.find(bhttp::field::transfer_encoding) != request.end() && !OnlyChunked(request)) {
            Refuse(400);
            return false;
        }
        Deadline(limits_.body);
        return true;
    }

    // Answers "100 Continue" when the client waits for it; true when reading goes on after the write.
    bool Continue() {
        if (!EqualsNoCase(View(parser_->get()[bhttp::field::expect]), "100-continue")) return false;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        Deadline(limits_.write);
        asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (self->closed_) return;
                              if (ec) return self->Close();
                              self->Deadline(self->limits_.body);
                              self->Parse();
                          });
        return true;
    }

    void Dispatch() {
        // A handler may take its time; nothing is read meanwhile.
        deadline_ = Clock::time_point::max();
        auto& message = parser_->get();
        request_.emplace(Request{
            std::string(View(message.method_string())), std::string(View(message.target())),
            std::string(View(message[bhttp::field::authorization])),
            std::string(View(message[bhttp::field::content_type])), std::move(message.body()), peer_});
        headRequest_ = message.method() == bhttp::verb::head;
        const std::string_view connection = View(message[bhttp::field::connection]);
        // "Connection: close" is answered in kind; an HTTP/1.0 client without keep-alive is closed quietly.
        announceClose_ = HasToken(connection, "close") || ++served_ >= kKeepAliveRequests;
        closeAfter_ = announceClose_ || (message.version() < 11 && !HasToken(connection, "keep-alive"));
        parser_.reset();
        server_->Proven(this);
        if (server_->TakeTurn(address_, shared_from_this())) RunHandler();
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
        closeAfterReply_ = closeAfter;
        WriteMore();
    }

    void WriteMore() {
        if (sent_ == head_.size() + body_.size()) {
            head_.clear();
            std::string().swap(body_);
            if (closeAfterReply_) return Linger();
            return WaitForRequest();
        }
        // The deadline is for progress: a long reply to a slow phone is fine as long as it moves.
        Deadline(limits_.write);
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
        if (ec) return Close();
        Deadline(std::chrono::duration_cast<std::chrono::milliseconds>(kLinger));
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
    Loop& loop_;
    const TransportLimits& limits_;
    tcp::socket socket_;
    const asio::ip::address address_;
    const std::string peer_;
    asio::steady_timer timer_;
    const std::chrono::milliseconds tick_;
    Clock::time_point deadline_ = Clock::time_point::max();
    beast::flat_buffer buffer_;
    std::array<char, kFirstBytes> first_;
    std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
    bool headerSeen_ = false;
    std::optional<Request> request_;
    bool headRequest_ = false, announceClose_ = false, closeAfter_ = false;
    std::size_t served_ = 0;
    std::string head_, body_;
    std::size_t sent_ = 0;
    bool closeAfterReply_ = false;
    bool closed_ = false;
    void (Session::*next_)() = nullptr;
    bool stepping_ = false;
};

}  // namespace

bool HttpTransport::Impl::TryTakeTurn() {
    unsigned now = running.load();
    while (now < handlerTurns)
        if (running.compare_exchange_weak(now, now + 1)) return true;
    return false;
}

bool HttpTransport::Impl::TakeTurn(const asio::ip::address& address,
                                   const std::shared_ptr<Session>& session) {
    if (queued.load() == 0 && TryTakeTurn()) return true;
    {
        std::lock_guard lock(mutex);
        if (stopping) return false;
        waiting.Push(address, session);
        ++queued;
    }
    StartWaiting();  // a turn may have come free meanwhile
    return false;
}

void HttpTransport::Impl::StartWaiting() {
    for (;;) {
        std::shared_ptr<Session> next;
        {
            std::lock_guard lock(mutex);
            if (stopping || waiting.Empty() || !TryTakeTurn()) return;
            next = waiting.Pop();
            --queued;
        }
        asio::post(next->Executor(), [next] { next->RunHandler(); });
    }
}

void HttpTransport::Impl::GiveTurnBack() {
    --running;
    if (queued.load() > 0) StartWaiting();
}

void HttpTransport::Impl::Proven(Session* session) {
    if (!session->isNewcomer_) return;
    std::lock_guard lock(mutex);
    if (!session->isNewcomer_) return;
    newcomers.Remove(session->Address(), session->newcomer_);
    session->isNewcomer_ = false;
}

void HttpTransport::Impl::Unproven(Session* session) {
    std::lock_guard lock(mutex);
    if (session->isNewcomer_ || session->evicted_) return;
    session->newcomer_ = newcomers.Add(session->Address(), session);
    session->isNewcomer_ = true;
}

bool HttpTransport::Impl::Lend() {
    {
        std::lock_guard lock(mutex);
        if (stopping || lent >= limits.maxLentThreads) return false;
        ++lent;
    }
    GiveTurnBack();
    // Its loop's other sockets need another thread at once, not after the watchman's next round.
    Worker* me = tWorker;
    if (me) {
        for (auto& loop : loops) {
            std::int64_t since = me->busySince.load();
            if (loop->owner.load() == me && since > 0) Rescue(*loop, *me, since);
        }
    }
    return true;
}

void HttpTransport::Impl::Reclaim() {
    std::lock_guard lock(mutex);
    --lent;
    ++running;  // back in its handler: a moment over the bound at worst
}

void HttpTransport::Impl::HandlerBegins() {
    if (Worker* me = tWorker) me->busySince.store(NowNs());
    if (watchDozing.load()) {
        std::lock_guard lock(mutex);
        watchDozing = false;
        watchWake.notify_all();
    }
}

void HttpTransport::Impl::HandlerEnds() {
    if (Worker* me = tWorker)
        if (me->busySince.exchange(0) == kRescued) me->displaced = true;
}

Worker* HttpTransport::Impl::Spawn(Loop* first) {
    Worker* record;
    if (freeRecords.empty()) {
        workers.push_back(std::make_unique<Worker>());
        record = workers.back().get();
    } else {
        record = freeRecords.back();
        freeRecords.pop_back();
    }
    record->busySince = 0;
    record->next = nullptr;
    ++alive;
    std::thread([self = shared_from_this(), record, first] { self->RunWorker(*record, first); }).detach();
    return record;
}

void HttpTransport::Impl::RunWorker(Worker& me, Loop* first) {
    tWorker = &me;
    WorkerLoan::SetForThisThread(this);
    Loop* loop = first;
    for (;;) {
        if (loop) Own(me, *loop);
        std::unique_lock lock(mutex);
        // Beyond the usual number (stand-ins for lent threads), a thread leaves rather than wait.
        if (stopping || alive > baseThreads) break;
        idle.push_back(&me);
        me.wake.wait(lock, [&] { return me.next || stopping; });
        loop = std::exchange(me.next, nullptr);
        if (!loop) {
            idle.erase(std::find(idle.begin(), idle.end(), &me));
            break;
        }
    }
    WorkerLoan::SetForThisThread(nullptr);
    tWorker = nullptr;
    std::lock_guard lock(mutex);
    freeRecords.push_back(&me);
    --alive;
    threadDone.notify_all();
}

void HttpTransport::Impl::Own(Worker& me, Loop& loop) {
    me.displaced = false;
    while (!me.displaced && loop.io.run_one() > 0) {
    }
    if (me.displaced) {
        // What this thread's last handler queued on the loop waits for its owner's next wake: wake it.
        asio::post(loop.io, [] {});
    } else {
        Worker* self = &me;
        loop.owner.compare_exchange_strong(self, nullptr);
    }
}

bool HttpTransport::Impl::Rescue(Loop& loop, Worker& owner, std::int64_t since) {
    std::lock_guard lock(mutex);
    // Owners change only under the lock: still the owner, and (the mark) still in the same handler.
    if (stopping || loop.owner.load() != &owner) return false;
    if (idle.empty() && alive >= maxThreads) return false;
    if (!owner.busySince.compare_exchange_strong(since, kRescued)) return false;
    if (idle.empty()) {
        loop.owner = Spawn(&loop);
    } else {
        Worker* heir = idle.back();
        idle.pop_back();
        heir->next = &loop;
        loop.owner = heir;
        heir->wake.notify_one();
    }
    return true;
}

bool HttpTransport::Impl::Scan() {
    bool any = false;
    const std::int64_t now = NowNs();
    for (auto& loop : loops) {
        Worker* owner = loop->owner.load();
        if (!owner) continue;
        const std::int64_t since = owner->busySince.load();
        if (since <= 0) continue;
        any = true;
        if (now - since >= std::chrono::nanoseconds(kRescueAfter).count() && loop->sessions.load() > 1)
            Rescue(*loop, *owner, since);
    }
    return any;
}

void HttpTransport::Impl::Watch() {
    int quiet = 0;
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (quiet >= kQuietRounds) {
            // Idle: the next handler to begin wakes the watchman. One more round after saying so, for a
            // handler that began before it could see the word.
            watchDozing = true;
            lock.unlock();
            const bool any = Scan();
            lock.lock();
            if (!any) watchWake.wait(lock, [&] { return !watchDozing || stopping; });
            watchDozing = false;
            quiet = 0;
            continue;
        }
        watchWake.wait_for(lock, kWatchEvery, [&] { return stopping.load(); });
        lock.unlock();
        quiet = Scan() ? 0 : quiet + 1;
        lock.lock();
    }
}

void HttpTransport::Impl::Accept() {
    // The loop with the fewest sockets takes the next one.
    Loop* loop = loops.front().get();
    for (auto& l : loops)
        if (l->sessions.load() < loop->sessions.load()) loop = l.get();
    acceptor.async_accept(asio::make_strand(loop->io),
                          [self = shared_from_this(), loop](beast::error_code ec, tcp::socket socket) {
                              if (!self->acceptor.is_open()) return;
                              if (ec) {
                                  // Out of descriptors, most likely: try again shortly rather than spin.
                                  self->acceptRetry.expires_after(kAcceptRetry);
                                  self->acceptRetry.async_wait([self](beast::error_code ec) {
                                      if (!ec) self->Accept();
                                  });
                                  return;
                              }
                              self->Admit(std::move(socket), *loop);
                              self->Accept();
                          });
}

void HttpTransport::Impl::Admit(tcp::socket socket, Loop& loop) {
    beast::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    if (ec) return;
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<Session> session, evicted;
    {
        std::lock_guard lock(mutex);
        auto& fromThere = perAddress[peer.address()];
        bool room = !stopping && fromThere < limits.maxConnectionsPerAddress;
        // At the total, a connection without a request of its own makes room.
        while (room && !evicted && open - evicting >= limits.maxConnections) {
            Session* oldest = newcomers.TakeVictim();
            if (!oldest) {
                room = false;
                break;
            }
            oldest->isNewcomer_ = false;
            evicted = sessions[oldest].lock();
            if (!evicted) continue;  // on its way out already
            oldest->evicted_ = true;
            ++evicting;
        }
        if (!room) {
            if (fromThere == 0) perAddress.erase(peer.address());
            socket.close(ec);  // over the cap: refused at once, never queued
            return;
        }
        ++open;
        ++fromThere;
        ++loop.sessions;
        session = std::make_shared<Session>(shared_from_this(), std::move(socket), peer.address(), loop);
        sessions.emplace(session.get(), session);
        session->newcomer_ = newcomers.Add(peer.address(), session.get());
        session->isNewcomer_ = true;
    }
    if (evicted) asio::post(evicted->Executor(), [evicted] { evicted->Close(); });
    session->Start();
}

void HttpTransport::Impl::Forget(Session* session, const asio::ip::address& address, Loop& loop) {
    std::lock_guard lock(mutex);
    sessions.erase(session);
    if (session->isNewcomer_) newcomers.Remove(address, session->newcomer_);
    --open;
    --loop.sessions;
    if (session->evicted_) --evicting;
    const auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
}

void HttpTransport::Impl::Stop() {
    std::vector<std::shared_ptr<Session>> live;
    {
        std::lock_guard lock(mutex);
        if (stopping) return;
        stopping = true;
        waiting.Clear();  // requests not started are dropped
        queued = 0;
        for (auto& [key, weak] : sessions)
            if (auto s = weak.lock()) live.push_back(std::move(s));
        for (Worker* w : idle) w->wake.notify_one();
        watchWake.notify_all();
    }
    if (!acceptThread.joinable()) {
        // Never listened: no thread runs anything.
        beast::error_code ec;
        acceptor.close(ec);
        return;
    }
    asio::post(acceptIo, [self = shared_from_this()] {
        beast::error_code ec;
        self->acceptor.close(ec);
        self->acceptRetry.cancel();
    });
    // Requests in progress finish; their replies find their connections closed.
    for (auto& s : live) asio::post(s->Executor(), [s] { s->Close(); });
    live.clear();
    for (auto& loop : loops) loop->work.reset();
    {
        std::unique_lock lock(mutex);
        if (!threadDone.wait_for(lock, std::chrono::seconds(5), [&] { return alive == 0; }))
            for (auto& loop : loops) loop->io.stop();
        threadDone.wait(lock, [&] { return alive == 0; });
    }
    acceptThread.join();
    watchThread.join();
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
    s.handlerTurns = s.limits.workers ? s.limits.workers : cores * 4;
    const unsigned loopCount =
        s.limits.ioThreads ? s.limits.ioThreads : std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
    // Threads enough for a handler in every turn beside an owner for every loop; lent threads beyond.
    s.baseThreads = loopCount + s.handlerTurns;
    s.maxThreads = s.baseThreads + s.limits.maxLentThreads;
    for (unsigned i = 0; i < loopCount; ++i) {
        s.loops.push_back(std::make_unique<Loop>());
        s.loops.back()->work.emplace(s.loops.back()->io.get_executor());
    }
    {
        std::lock_guard lock(s.mutex);
        for (auto& loop : s.loops) loop->owner = s.Spawn(loop.get());
        for (unsigned i = 0; i < s.handlerTurns; ++i) s.Spawn(nullptr);
    }
    asio::post(s.acceptIo, [impl = impl_] { impl->Accept(); });
    s.acceptThread = std::thread([impl = impl_] { impl->acceptIo.run(); });
    s.watchThread = std::thread([impl = impl_] { impl->Watch(); });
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
