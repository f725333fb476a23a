#include "http/RestServer.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <future>

namespace sc::http {

namespace {

// One thread per open connection, as a keep-alive connection holds its thread between requests:
// a fixed pool would leave the next phone waiting for an idle one to time out. Threads are made
// when every existing one is busy and are kept for later connections.
class ConnectionThreads : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(std::size_t max) : max_(max) {}

    void enqueue(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(fn));
        if (jobs_.size() > idle_ && threads_.size() < max_)
            threads_.emplace_back([this] { Work(); });
        else
            wake_.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    void Work() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                ++idle_;
                wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                --idle_;
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

    const std::size_t max_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// The library listens with a backlog of 5: a burst of phones connecting at once would see dropped
// SYNs and one-second retries. Listening again on the bound socket widens the queue.
class Listener : public httplib::Server {
public:
    void WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

constexpr std::size_t kMaxConnectionThreads = 1024;
constexpr std::size_t kMaxPayload = 1024 * 1024;
constexpr std::size_t kKeepAliveRequests = 100000;
constexpr time_t kKeepAliveSeconds = 5;
constexpr time_t kReadTimeoutSeconds = 60;
constexpr time_t kWriteTimeoutSeconds = 30;

// The library keeps an idle keep-alive connection for its whole time-out and has no way to close
// it; so the sockets this process accepted on the port are shut down, which ends their threads.
void ShutDownConnections(int port) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        int fd = -1;
        try {
            fd = std::stoi(entry.path().filename().string());
        } catch (const std::exception&) {
            continue;
        }
        sockaddr_storage local{}, peer{};
        socklen_t localLength = sizeof local, peerLength = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        int localPort = -1;
        if (local.ss_family == AF_INET) localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        if (localPort != port) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;
        shutdown(fd, SHUT_RDWR);
    }
}

void Send(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.contentType.empty()) {
        res.body = reply.body;
    } else if (reply.contentType.rfind("text/", 0) == 0) {
        // The library would gzip a text/* body for a client that accepts it; these go out as written.
        auto body = std::make_shared<std::string>(reply.body);
        res.set_content_provider(body->size(), reply.contentType.c_str(),
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(body->data() + offset, length);
                                 });
    } else {
        res.set_content(reply.body, reply.contentType);
    }
}

Request FromLibrary(const httplib::Request& req, std::string body) {
    return Request{req.method, req.target, req.get_header_value("Authorization"),
                   req.get_header_value("Content-Type"), std::move(body)};
}

}  // namespace

RestServer::RestServer(const EventTable& table) : table_(table) {}

RestServer::~RestServer() {
    Stop();
}

Credentials RestServer::CurrentCredentials() const {
    std::lock_guard lock(mutex_);
    return credentials_;
}

void RestServer::SetCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    credentials_ = {std::move(user), std::move(password)};
}

void RestServer::SetAddress(std::string host, int port) {
    std::lock_guard lock(mutex_);
    host_ = std::move(host);
    port_ = port;
}

int RestServer::Port() const {
    std::lock_guard lock(mutex_);
    return boundPort_;
}

bool RestServer::IsActive() const {
    std::lock_guard lock(mutex_);
    return server_ != nullptr;
}

std::string RestServer::Start() {
    std::lock_guard lock(mutex_);
    if (server_) return {};

    auto server = std::make_unique<Listener>();
    server->new_task_queue = [] { return new ConnectionThreads(kMaxConnectionThreads); };
    server->set_tcp_nodelay(true);
    // SO_REUSEADDR only: the library's SO_REUSEPORT would let a second server share the port silently.
    server->set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_keep_alive_max_count(kKeepAliveRequests);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    server->set_read_timeout(kReadTimeoutSeconds);
    server->set_write_timeout(kWriteTimeoutSeconds);
    server->set_payload_max_length(kMaxPayload);

    httplib::Headers cors;
    for (const auto& [name, value] : CorsHeaders()) cors.emplace(name, value);
    server->set_default_headers(cors);

    auto handle = [this](const httplib::Request& req, httplib::Response& res, std::string body) {
        Send(HandleRequest(FromLibrary(req, std::move(body)), CurrentCredentials(), table_), res);
    };
    // Bodies are read here, not by the library, whose form parser stops at 8 KiB.
    auto withBody = [handle](const httplib::Request& req, httplib::Response& res,
                             const httplib::ContentReader& reader) {
        std::string body;
        bool read;
        if (req.is_multipart_form_data()) {
            read = reader([](const httplib::MultipartFormData&) { return true; },
                          [](const char*, size_t) { return true; });
        } else {
            read = reader([&](const char* data, size_t length) {
                body.append(data, length);
                return true;
            });
        }
        if (!read) {
            // Too large (413, set by the library) or malformed: no handler runs, the connection ends.
            if (res.status < 400) res.status = 400;
            res.set_header("Connection", "close");
            return;
        }
        handle(req, res, std::move(body));
    };
    auto withoutBody = [handle](const httplib::Request& req, httplib::Response& res) {
        handle(req, res, {});
    };
    const std::string any = "[\\s\\S]*";
    server->Get(any, withoutBody);
    server->Options(any, withoutBody);
    server->Post(any, withBody);
    server->Put(any, withBody);
    server->Patch(any, withBody);
    server->Delete(any, withBody);
    // Methods with no route of their own (TRACE, CONNECT...) get the same pipeline.
    server->set_pre_routing_handler([handle](const httplib::Request& req, httplib::Response& res) {
        static const char* const routed[] = {"GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH", "DELETE"};
        for (const char* m : routed)
            if (req.method == m) return httplib::Server::HandlerResponse::Unhandled;
        handle(req, res, {});
        return httplib::Server::HandlerResponse::Handled;
    });

    int port = port_;
    errno = 0;
    if (port == 0) {
        port = server->bind_to_any_port(host_);
        if (port <= 0) port = -1;
    } else if (!server->bind_to_port(host_, port)) {
        port = -1;
    }
    if (port < 0) {
        const int error = errno;
        return "Não foi possível escutar na porta " + std::to_string(port_) + ": " +
               (error ? std::strerror(error) : "endereço inválido");
    }

    server->WidenBacklog();
    boundPort_ = port;
    auto done = std::make_shared<std::promise<void>>();
    listenerDone_ = done->get_future();
    listener_ = std::thread([s = server.get(), done] {
        s->listen_after_bind();
        done->set_value();
    });
    // stop() only takes effect once the loop runs; a Stop() right after Start() must not be lost.
    for (int i = 0; i < 5000 && !server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_ = std::move(server);
    return {};
}

void RestServer::Stop() {
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::future<void> done;
    int port = 0;
    {
        std::lock_guard lock(mutex_);
        server = std::move(server_);
        listener = std::move(listener_);
        done = std::move(listenerDone_);
        port = boundPort_;
        boundPort_ = 0;
    }
    if (!server) return;
    server->stop();
    // A connection accepted just before the stop may reach its thread late: repeat until all ended.
    do {
        ShutDownConnections(port);
    } while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready);
    listener.join();
}

RestServer& RESTServer() {
    static RestServer server;
    return server;
}

}  // namespace sc::http
