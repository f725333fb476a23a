// What idle keep-alive connections cost a server process:
//   bench_server_idle PORT CONNECTIONS PID [PATH]
// opens CONNECTIONS connections to 127.0.0.1:PORT (25 from each of 127.0.0.1, .2, ..., within the
// per-address cap, as phones would come from several addresses), makes one authenticated request on each and
// leaves it open; then prints the threads and resident memory of process PID before and with the connections
// held.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Usage {
    long threads = 0;
    long rssKb = 0;
};

Usage Measure(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/status");
    std::string line;
    Usage u;
    while (std::getline(in, line)) {
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
        if (line.rfind("VmRSS:", 0) == 0) u.rssKb = std::stol(line.substr(6));
    }
    return u;
}

int Connect(int port, int index) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK + static_cast<uint32_t>(index / 25));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Reads one reply by its Content-Length.
bool ReadReply(int fd) {
    std::string data;
    char buffer[16384];
    for (;;) {
        const auto end = data.find("\r\n\r\n");
        if (end != std::string::npos) {
            const auto at = data.find("Content-Length: ");
            const std::size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
            if (data.size() >= end + 4 + length) return true;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PORT CONNECTIONS PID [PATH]\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const std::string pid = argv[3];
    const std::string path = argc > 4 ? argv[4] : "/Ping";
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Authorization: Basic Z3JlbWJhbGl0bzpncmVtYmFsaXRv\r\n\r\n";

    const Usage before = Measure(pid);
    std::vector<int> fds;
    int answered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const int fd = Connect(port, i);
        if (fd < 0) continue;
        fds.push_back(fd);
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) > 0 && ReadReply(fd)) ++answered;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Measured within the keep-alive time-out (5 s), while every connection is still held open.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Usage held = Measure(pid);
    std::printf(
        "%d idle keep-alive connections (%d answered in %.1f s): threads %ld -> %ld, RSS %.1f -> %.1f MB\n",
        count, answered, seconds, before.threads, held.threads, before.rssKb / 1024.0, held.rssKb / 1024.0);
    for (int fd : fds) ::close(fd);
    return 0;
}
