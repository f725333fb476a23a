// The HTTP transport against hostile and broken clients: floods of idle and slow connections, huge
// bodies, bad lengths, deadlines and connection caps, on real loopback sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/RestServer.h"
#include "support/HttpClient.h"

namespace sc::http {
namespace {

using namespace std::chrono_literals;
using test::HttpClient;
using Clock = std::chrono::steady_clock;

// What the test events saw, for tests that check which handlers ran.
struct Seen {
    std::atomic<int> marked{0};
    std::atomic<int> largeStarted{0};  // Grande handlers that have begun
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = 0;        // handlers inside Esperar's wait
    int holding = 0;        // handlers inside Prender's wait
    bool released = false;  // Esperar's and Prender's waits may end
};

Seen& Observed() {
    static Seen seen;
    return seen;
}

const EventTable& Echo() {
    static const EventTable table = {
        {"Ler", {}, [](const Params& p) { return "<" + p[p["campo"]] + ">"; }},
        {"Marcar",
         {},
         [](const Params&) {
             ++Observed().marked;
             return std::string("marcado");
         }},
        // A reply that takes its handler a while and is large, like the kitchen panel on a busy night.
        {"Grande",
         {},
         [](const Params&) {
             ++Observed().largeStarted;
             std::this_thread::sleep_for(10ms);
             return std::string(128 * 1024, 'g');
         }},
        // How many Grande handlers had begun when this one began.
        {"Sondar", {}, [](const Params&) { return std::to_string(Observed().largeStarted.load()); }},
        // A handler waiting on something outside the server, as a bill waits on its printer.
        {"Esperar",
         {},
         [](const Params&) {
             Seen& seen = Observed();
             EsperaExterna wait;
             std::unique_lock lock(seen.mutex);
             ++seen.waiting;
             seen.changed.notify_all();
             seen.changed.wait(lock, [&] { return seen.released; });
             --seen.waiting;
             return std::string("impresso");
         }},
        // A handler that keeps its thread while it waits, saying nothing to the server (a slow statement).
        {"Prender",
         {},
         [](const Params&) {
             Seen& seen = Observed();
             std::unique_lock lock(seen.mutex);
             ++seen.holding;
             seen.changed.notify_all();
             seen.changed.wait(lock, [&] { return seen.released; });
             --seen.holding;
             return std::string("solto");
         }},
    };
    return table;
}

const std::string kAuth = "Authorization: " + test::DefaultAuth() + "\r\n";
constexpr std::size_t kCap = 1024 * 1024;

int Threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// AddressSanitizer pads every block and keeps freed memory in quarantine: resident-size bounds hold in the
// plain build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryBoundsApply = false;
#else
constexpr bool kMemoryBoundsApply = true;
#endif

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Starts a new peak for VmHWM.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A raw loopback connection from the given 127.0.0.x address; -1 when refused outright.
class Socket {
public:
    Socket(int port, const std::string& from) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Errors are ignored: a flood does not care whether the server still listens.
    void Send(std::string_view bytes) {
        ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Whether the server closed the connection within the time given (data it sent first is skipped).
    bool ClosedWithin(std::chrono::milliseconds wait) {
        const auto end = Clock::now() + wait;
        for (auto now = Clock::now(); now < end; now = Clock::now()) {
            pollfd p{fd_, POLLIN, 0};
            const int left =
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (::poll(&p, 1, left) <= 0) continue;
            char scrap[4096];
            const ssize_t n = ::recv(fd_, scrap, sizeof scrap, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
        return false;
    }

    // Sends the head, then the body's bytes while watching for a reply; returns whatever the server
    // sent until it closed (or fell silent for seconds). The body is made on the fly, never held whole.
    std::string Push(const std::string& head, std::size_t bodyBytes, bool chunked) {
        ::send(fd_, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string piece(64 * 1024, 'a');
        std::string pending;
        std::size_t left = bodyBytes;
        bool ended = false;
        std::string reply;
        for (;;) {
            if (pending.empty() && !ended) {
                const std::size_t n = std::min(left, piece.size());
                if (n > 0) {
                    pending = chunked ? ToHex(n) + "\r\n" + piece.substr(0, n) + "\r\n" : piece.substr(0, n);
                    left -= n;
                } else {
                    pending = chunked ? "0\r\n\r\n" : "";
                    ended = true;
                }
            }
            pollfd p{fd_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
            if (::poll(&p, 1, 5000) <= 0) return reply;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) return reply;
                reply.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            const ssize_t n = ::send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN) pending.clear(), ended = true, left = 0;
            if (n > 0) pending.erase(0, static_cast<std::size_t>(n));
        }
    }

private:
    static std::string ToHex(std::size_t n) {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", n);
        return text;
    }
    int fd_ = -1;
};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.SetAddress("127.0.0.1", 0);
        server_.SetLimits(Limits());
        ASSERT_EQ(server_.Start(), "");
        port_ = server_.Port();
    }
    void TearDown() override { server_.Stop(); }
    virtual TransportLimits Limits() const { return {}; }

    RestServer server_{Echo()};
    int port_ = 0;
};

// ---- floods of idle and slow connections, with the default limits

struct Flood {
    const char* name;
    bool severalAddresses;  // 11 addresses with 100 connections each, or 1,100 from one
    bool slow;              // a header byte a second, or nothing at all
};

class FloodTest : public TransportTest, public ::testing::WithParamInterface<Flood> {};

TEST_P(FloodTest, ANormalClientIsAnsweredAndThreadsDoNotGrow) {
    const Flood& flood = GetParam();
    const std::string normal = flood.severalAddresses ? "127.0.0.1" : "127.0.0.2";
    EXPECT_EQ(HttpClient(port_, normal).Get("/Ler?campo=x&x=antes").body, "<antes>");
    const int threadsBefore = Threads();
    const long rssBefore = StatusKb("VmRSS");

    std::vector<std::unique_ptr<Socket>> flooding;
    for (int i = 0; i < 1100; ++i) {
        const std::string from =
            flood.severalAddresses ? "127.0.0." + std::to_string(10 + i % 11) : "127.0.0.1";
        flooding.push_back(std::make_unique<Socket>(port_, from));
        if (flood.slow) flooding.back()->Send("G");
    }
    std::this_thread::sleep_for(300ms);  // let the server take them all in
    // Threads of earlier work may still be ending: fewer is fine; more would be a thread per socket.
    EXPECT_LE(Threads(), threadsBefore);
    // Generous: a few KiB a connection would do; a thread each would not.
    if (kMemoryBoundsApply) {
        EXPECT_LT(StatusKb("VmRSS") - rssBefore, 32 * 1024);
    }

    std::atomic<bool> done{false};
    std::thread drip([&] {
        static const std::string header = "ET /Ler?campo=x&x=lento HTTP/1.1\r\nHost: a\r\n";
        for (std::size_t k = 0; k < header.size() && !done; ++k) {
            if (flood.slow)
                for (auto& s : flooding) s->Send(header.substr(k, 1));
            for (int t = 0; t < 10 && !done; ++t) std::this_thread::sleep_for(100ms);
        }
    });
    const auto start = Clock::now();
    HttpClient kept(port_, normal);
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(kept.Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
        EXPECT_EQ(HttpClient(port_, normal).Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
    }
    EXPECT_LT(Clock::now() - start, 5s);  // answered at all, not after the flood's deadlines
    done = true;
    drip.join();
}

INSTANTIATE_TEST_SUITE_P(Floods, FloodTest,
                         ::testing::Values(Flood{"IdleFromOneAddress", false, false},
                                           Flood{"SlowFromOneAddress", false, true},
                                           Flood{"IdleFromSeveralAddresses", true, false},
                                           Flood{"SlowFromSeveralAddresses", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- bodies

TEST_F(TransportTest, HugeBodiesAreRefusedAtTheCapBeforeAuthenticationWithLittleMemory) {
    struct Case {
        const char* name;
        bool chunked;
        bool credentials;
    };
    const Case cases[] = {
        {"SizedWithCredentials", false, true},
        {"SizedWithout", false, false},
        {"ChunkedWithCredentials", true, true},
        {"ChunkedWithout", true, false},
    };
    constexpr std::size_t k50MB = 50 * 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head =
            "POST /Ler HTTP/1.1\r\nHost: a\r\nContent-Type: application/x-www-form-urlencoded\r\n";
        if (c.credentials) head += kAuth;
        head += c.chunked ? "Transfer-Encoding: chunked\r\n"
                          : "Content-Length: " + std::to_string(k50MB) + "\r\n";
        head += "\r\n";
        const long rssBefore = StatusKb("VmRSS");
        ResetPeak();
        const std::string reply = Socket(port_, "127.0.0.1").Push(head, k50MB, c.chunked);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 413 Payload Too Large");
        EXPECT_NE(reply.find("\r\nConnection: close\r\n"), std::string::npos);
        EXPECT_NE(reply.find("\r\nAccess-Control-Allow-Origin: *\r\n"), std::string::npos);
        if (kMemoryBoundsApply) {
            EXPECT_LT(StatusKb("VmHWM") - rssBefore, 8 * 1024);
        }
    }
    EXPECT_EQ(HttpClient(port_).Get("/Ler?campo=x&x=ok").body, "<ok>");
}

TEST_F(TransportTest, BodiesUpToTheCapAreServedSizedOrChunked) {
    struct Case {
        const char* name;
        bool chunked;
        std::size_t size;
        int status;
    };
    const Case cases[] = {
        {"SizedAtTheCap", false, kCap, 200},
        {"SizedOneOver", false, kCap + 1, 413},
        {"ChunkedAtTheCap", true, kCap, 200},
        {"ChunkedOneOver", true, kCap + 1, 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "campo=x&x=";
        const std::string form = prefix + std::string(c.size - prefix.size(), 'a');
        std::string request = "POST /Ler HTTP/1.1\r\nHost: a\r\n" + kAuth +
                              "Content-Type: application/x-www-form-urlencoded\r\n";
        if (c.chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx", form.size() - 1);
            // Two chunks, so the cap counts the whole body, not one chunk.
            request += "Transfer-Encoding: chunked\r\n\r\n1\r\n" + form.substr(0, 1) + "\r\n" + size +
                       "\r\n" + form.substr(1) + "\r\n0\r\n\r\n";
        } else {
            request += "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form;
        }
        const auto r = HttpClient(port_).Raw(request);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(r.body.size(), form.size() - prefix.size() + 2);
        }
    }
}

TEST_F(TransportTest, BadContentLengthIsRefusedAtOnce) {
    const char* lengths[] = {"99999999999999999999", "-5", "abc", "5 5", "0x10", "1.5", ""};
    for (const char* length : lengths) {
        SCOPED_TRACE(length);
        HttpClient client(port_);
        const auto r = client.Raw("POST /Ler HTTP/1.1\r\nHost: a\r\n" + kAuth + "Content-Length: " + length +
                                  "\r\n\r\ncampo=x&x=1");
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(r.Header("Connection"), "close");
        EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
        EXPECT_TRUE(client.Closed());
    }
    const auto twice = HttpClient(port_).Raw("POST /Ler HTTP/1.1\r\nHost: a\r\n" + kAuth +
                                             "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd");
    EXPECT_EQ(twice.status, 400);
}

TEST_F(TransportTest, TransferEncodingsOtherThanChunkedAloneAreRefusedAndTheInnerRequestNeverRuns) {
    const std::string inner = "GET /Marcar HTTP/1.1\r\nHost: a\r\n" + kAuth + "\r\n";
    const char* codings[] = {
        "gzip",
        "xchunked",
        "chunked, gzip",
        "gzip, chunked",
        "chunked, chunked",
        "identity",
        "",
        "chunked\r\nTransfer-Encoding: gzip",  // two fields: chunked is not last
    };
    Observed().marked = 0;
    for (const char* coding : codings) {
        SCOPED_TRACE(coding);
        HttpClient client(port_);
        const auto r = client.Raw("POST /Marcar HTTP/1.1\r\nHost: a\r\n" + kAuth +
                                  "Content-Type: application/x-www-form-urlencoded\r\n"
                                  "Transfer-Encoding: " +
                                  std::string(coding) + "\r\n\r\n" + inner);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request");
        EXPECT_EQ(r.Header("Connection"), "close");
        EXPECT_TRUE(client.Closed());
    }
    EXPECT_EQ(HttpClient(port_).Get("/Marcar").body, "marcado");  // the event itself runs when asked
    EXPECT_EQ(Observed().marked.load(), 1);
}

TEST_F(TransportTest, OversizedHeadersAndTargetsAreRefused) {
    const auto longTarget = HttpClient(port_).Get("/Ler?campo=x&x=" + std::string(9000, 'a'));
    EXPECT_EQ(longTarget.statusLine, "HTTP/1.1 414 URI Too Long");
    const auto bigHeader = HttpClient(port_).Send("GET", "/Ler?campo=x&x=1", test::DefaultAuth(), {}, {},
                                                  {{"X-Enchimento", std::string(20000, 'b')}});
    EXPECT_EQ(bigHeader.statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(bigHeader.Header("Connection"), "close");
    EXPECT_EQ(HttpClient(port_).Get("/Ler?campo=x&x=ok").body, "<ok>");
}

TEST_F(TransportTest, PipelinedRequestsAreAnsweredInOrder) {
    HttpClient client(port_);
    const std::string one = "GET /Ler?campo=x&x=1 HTTP/1.1\r\nHost: a\r\n" + kAuth + "\r\n";
    const std::string two = "GET /Ler?campo=x&x=2 HTTP/1.1\r\nHost: a\r\n" + kAuth + "\r\n";
    EXPECT_EQ(client.Raw(one + two).body, "<1>");
    EXPECT_EQ(client.Raw("").body, "<2>");
}

// ---- deadlines and caps, shortened so the test does not wait for the defaults

// The idle deadline is kept well above a stall of the machine: the caps are checked against connections
// that must still be open, and a connection that idled out while the test's thread was left waiting
// would make room the test does not expect.
class ShortLimitsTest : public TransportTest {
protected:
    TransportLimits Limits() const override {
        TransportLimits limits;
        limits.idle = 2000ms;
        limits.header = 1000ms;
        limits.body = 1000ms;
        limits.maxConnections = 4;
        limits.maxConnectionsPerAddress = 2;
        return limits;
    }
};

TEST_F(ShortLimitsTest, DeadlinesCloseSilentAndSlowConnections) {
    Socket silent(port_, "127.0.0.2");
    EXPECT_TRUE(silent.ClosedWithin(5s));

    // A byte every 200 ms keeps no connection past its header deadline.
    Socket slowHeader(port_, "127.0.0.2");
    const std::string header = "GET /Ler?campo=x&x=1 HTTP/1.1\r\nHost: a\r\nX-Mais: " + std::string(100, 'm');
    bool closed = false;
    for (std::size_t i = 0; i < header.size() && !closed; ++i) {
        slowHeader.Send(header.substr(i, 1));
        closed = slowHeader.ClosedWithin(200ms);
    }
    EXPECT_TRUE(closed);

    Socket slowBody(port_, "127.0.0.3");
    slowBody.Send("POST /Ler HTTP/1.1\r\nHost: a\r\n" + kAuth + "Content-Length: 100\r\n\r\ncampo");
    closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
        slowBody.Send("a");
        closed = slowBody.ClosedWithin(200ms);
    }
    EXPECT_TRUE(closed);

    // An answered connection stays for its next request until it idles out.
    HttpClient kept(port_);
    EXPECT_EQ(kept.Get("/Ler?campo=x&x=1").body, "<1>");
    EXPECT_EQ(kept.Get("/Ler?campo=x&x=2").body, "<2>");
}

TEST_F(ShortLimitsTest, ConnectionsAreCappedPerAddressAndInTotal) {
    HttpClient a1(port_, "127.0.0.2"), a2(port_, "127.0.0.2"), a3(port_, "127.0.0.2");
    EXPECT_EQ(a1.Get("/Ler?campo=x&x=a1").body, "<a1>");
    EXPECT_EQ(a2.Get("/Ler?campo=x&x=a2").body, "<a2>");
    EXPECT_THROW(a3.Get("/Ler?campo=x&x=a3"), std::runtime_error);  // a third from the same address

    HttpClient b1(port_, "127.0.0.3"), b2(port_, "127.0.0.3"), c1(port_, "127.0.0.4");
    EXPECT_EQ(b1.Get("/Ler?campo=x&x=b1").body, "<b1>");
    EXPECT_EQ(b2.Get("/Ler?campo=x&x=b2").body, "<b2>");
    EXPECT_THROW(c1.Get("/Ler?campo=x&x=c1"), std::runtime_error);  // a fifth in all

    // As idle connections time out, room comes back.
    std::string answer;
    for (const auto end = Clock::now() + 30s; answer.empty() && Clock::now() < end;) {
        try {
            answer = HttpClient(port_, "127.0.0.4").Get("/Ler?campo=x&x=c2").body;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_EQ(answer, "<c2>");
}

// ---- a hostile LAN: many addresses, one greedy client, handlers waiting on printers

// Holds as many connections as the server lets it from one address, opening a new one as soon as one
// closes; half of them send a request without credentials (answered 401 and kept alive), the others
// half a header.
class Attacker {
public:
    Attacker(int port, std::string from) : port_(port), from_(std::move(from)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Attacker() {
        done_ = true;
        thread_.join();
        for (const pollfd& p : fds_) ::close(p.fd);
    }
    int opened() const { return opened_; }

private:
    void Run() {
        while (!done_) {
            while (fds_.size() < 12) {
                const int fd = Connect();
                if (fd < 0) break;
                const std::string bytes =
                    opened_ % 2 ? "GET /Ler HTTP/1.1\r\nHost: a\r\n\r\n" : "GET /Ler HT";
                ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                fds_.push_back({fd, POLLIN, 0});
                ++opened_;
            }
            ::poll(fds_.data(), fds_.size(), 5);
            for (std::size_t i = 0; i < fds_.size();) {
                char scrap[4096];
                const ssize_t n = fds_[i].revents ? ::recv(fds_[i].fd, scrap, sizeof scrap, MSG_DONTWAIT) : 1;
                fds_[i].revents = 0;
                if (n == 0 || (n < 0 && errno != EAGAIN)) {
                    ::close(fds_[i].fd);
                    fds_.erase(fds_.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
    }
    int Connect() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from_.c_str(), &local.sin_addr);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    const int port_;
    const std::string from_;
    std::vector<pollfd> fds_;
    std::atomic<bool> done_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// Twelve attacking addresses hold more than the total between them.
class CrowdedTest : public TransportTest {
protected:
    TransportLimits Limits() const override {
        TransportLimits limits;
        limits.maxConnections = 64;
        limits.maxConnectionsPerAddress = 8;
        return limits;
    }
};

TEST_F(CrowdedTest, TwelveAddressesHoldingAndReopeningConnectionsLeaveAnotherClientAnsweredEveryTime) {
    std::vector<std::unique_ptr<Attacker>> attackers;
    for (int i = 0; i < 12; ++i)
        attackers.push_back(std::make_unique<Attacker>(port_, "127.0.0." + std::to_string(10 + i)));
    for (const auto& a : attackers)
        for (int k = 0; k < 500 && a->opened() < 8; ++k) std::this_thread::sleep_for(10ms);

    // A phone sends its request as it connects; a connection kept alive after it stays.
    HttpClient kept(port_, "127.0.0.2");
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        for (HttpClient* client : {&kept, std::make_unique<HttpClient>(port_, "127.0.0.2").release()}) {
            const std::unique_ptr<HttpClient> fresh(client == &kept ? nullptr : client);
            try {
                EXPECT_EQ(client->Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
            } catch (const std::runtime_error& e) {
                ADD_FAILURE() << (fresh ? "a new connection: " : "the kept connection: ") << e.what();
            }
        }
    }
    for (const auto& a : attackers) EXPECT_GT(a->opened(), 8);  // the attack did re-open what was closed
}

class GreedyClientTest : public TransportTest {
protected:
    TransportLimits Limits() const override {
        TransportLimits limits;
        limits.maxConnectionsPerAddress = 256;  // the greedy client is a crowd behind one address
        return limits;
    }
};

TEST_F(GreedyClientTest, OneClientsBurstWaitsBehindItsOwnRequestsNotInFrontOfAnotherClients) {
    constexpr int kInFlight = 256, kProbes = 10;
    // The flood lasts until the last probe is answered, so that every probe meets a full backlog.
    std::atomic<bool> probing{true};
    std::atomic<int> sent{0}, floodAnswered{0};
    std::mutex wrongMutex;
    std::vector<std::string> floodWrong;
    std::vector<std::thread> flood;
    for (int c = 0; c < kInFlight; ++c)
        flood.emplace_back([&] {
            HttpClient client(port_, "127.0.0.2");
            while (probing) {
                ++sent;
                std::string wrong;
                try {
                    const std::size_t size = client.Get("/Grande").body.size();
                    if (size == 128 * 1024)
                        ++floodAnswered;
                    else
                        wrong = "a reply of " + std::to_string(size) + " bytes";
                } catch (const std::runtime_error& e) {
                    wrong = e.what();
                }
                if (!wrong.empty()) {
                    std::lock_guard lock(wrongMutex);
                    floodWrong.push_back(wrong);
                }
            }
        });
    while (sent < 2 * kInFlight) std::this_thread::sleep_for(1ms);

    // How many of the flood's handlers begin between the other client's request and its handler: about
    // a round of handler slots when they are shared, the flood's whole backlog (over 200) when not. A
    // probe whose own thread the machine left waiting may see more; not most of them.
    HttpClient probe(port_, "127.0.0.3");
    std::vector<int> overtaken;
    for (int i = 0; i < kProbes; ++i) {
        const int before = Observed().largeStarted;
        overtaken.push_back(std::stoi(probe.Get("/Sondar").body) - before);
    }
    probing = false;
    for (auto& t : flood) t.join();
    EXPECT_EQ(floodAnswered.load(), sent.load());
    EXPECT_TRUE(floodWrong.empty()) << floodWrong.size() << " failed, the first: " << floodWrong.front();
    std::vector<int> sorted = overtaken;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LT(sorted[kProbes * 7 / 10], 100) << "overtaken by " << ::testing::PrintToString(overtaken);
}

class PrinterWaitTest : public TransportTest {
protected:
    TransportLimits Limits() const override {
        TransportLimits limits;
        limits.workers = 4;  // fewer handler threads than requests waiting on the printer
        return limits;
    }
    void TearDown() override {
        Release();
        TransportTest::TearDown();
    }
    void Release() {
        Seen& seen = Observed();
        std::lock_guard lock(seen.mutex);
        seen.released = true;
        seen.changed.notify_all();
    }
};

TEST_F(PrinterWaitTest, RequestsWaitingOnAPrinterHoldNoSlotAndNoThreadThatOthersNeed) {
    constexpr int kWaiting = 24;
    Seen& seen = Observed();
    {
        std::lock_guard lock(seen.mutex);
        seen.released = false;
    }
    const int threadsBefore = Threads();
    std::vector<std::string> printed(kWaiting);
    std::vector<std::thread> bills;
    for (int i = 0; i < kWaiting; ++i)
        bills.emplace_back([&, i] {
            try {
                printed[static_cast<std::size_t>(i)] =
                    HttpClient(port_, "127.0.0." + std::to_string(10 + i % 4)).Get("/Esperar").body;
            } catch (const std::runtime_error& e) {
                printed[static_cast<std::size_t>(i)] = e.what();
            }
        });
    {
        std::unique_lock lock(seen.mutex);
        EXPECT_TRUE(seen.changed.wait_for(lock, 20s, [&] { return seen.waiting == kWaiting; }));
    }

    HttpClient kept(port_, "127.0.0.2");
    for (int i = 0; i < 50; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(kept.Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
        EXPECT_EQ(HttpClient(port_, "127.0.0.3").Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
    }

    Release();
    for (auto& t : bills) t.join();
    for (const auto& body : printed) EXPECT_EQ(body, "impresso");
    // The stand-ins leave when their waits end; on a loaded machine two dozen threads may take a while
    // to be scheduled and end, so the count is waited for, with a deadline no stand-in left behind meets.
    for (const auto end = Clock::now() + 30s; Threads() > threadsBefore && Clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    // Threads of earlier work may still be ending: fewer is fine; more would be a thread per socket.
    EXPECT_LE(Threads(), threadsBefore);
}

// Every connection on one loop: a handler that keeps its thread must not keep the others waiting.
class OneLoopTest : public PrinterWaitTest {
protected:
    TransportLimits Limits() const override {
        TransportLimits limits;
        limits.ioThreads = 1;
        return limits;
    }
};

TEST_F(OneLoopTest, AHandlerThatKeepsItsThreadLeavesTheOtherConnectionsAnswered) {
    Seen& seen = Observed();
    {
        std::lock_guard lock(seen.mutex);
        seen.released = false;
    }
    HttpClient kept(port_, "127.0.0.3");
    EXPECT_EQ(kept.Get("/Ler?campo=x&x=antes").body, "<antes>");
    std::vector<std::string> held(3);
    std::vector<std::thread> slow;
    for (std::size_t i = 0; i < held.size(); ++i)
        slow.emplace_back([&, i] {
            try {
                held[i] = HttpClient(port_, "127.0.0.2").Get("/Prender").body;
            } catch (const std::runtime_error& e) {
                held[i] = e.what();
            }
        });
    {
        std::unique_lock lock(seen.mutex);
        EXPECT_TRUE(seen.changed.wait_for(lock, 20s, [&] { return seen.holding == 3; }));
    }

    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(kept.Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
        EXPECT_EQ(HttpClient(port_, "127.0.0.4").Get("/Ler?campo=x&x=" + n).body, "<" + n + ">");
    }
    Release();
    for (auto& t : slow) t.join();
    for (const auto& body : held) EXPECT_EQ(body, "solto");
}

}  // namespace
}  // namespace sc::http
