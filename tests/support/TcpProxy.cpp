/*
 * A loopback TCP proxy that relays each accepted connection to a target host and port on one
 * background thread, with a delay per direction and a switch that pauses all traffic. Each
 * connection is a Par of two Sentido queues. Each loop pass polls the listening socket, reads
 * chunks into a queue stamped with the moment they may leave, and writes them once that moment
 * passes. fim_ ends the loop, parado_ suspends reading and writing, and atrasoIda_ and
 * atrasoVolta_ give the delays; the loop rereads them while the owner may change them.
 */
#include "support/TcpProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace sc::testing {
namespace {

using Clock = std::chrono::steady_clock;

// What one side sent and the other has not taken yet, each chunk with the moment it may go on.
struct Sentido {
    // de is the socket read from and para the socket written to; bytes totals what is still queued
    // in fila, for the kMaxFila limit.
    int de = -1;
    int para = -1;
    std::deque<std::pair<Clock::time_point, std::string>> fila;
    std::size_t bytes = 0;
};

struct Par {
    Sentido ida;    // client -> server
    Sentido volta;  // server -> client
    // Set once both sockets are closed; the loop then drops the pair.
    bool fechado = false;
};

// At 1 MiB (1048576 bytes) reading of that side pauses until writes drain it; one read can still
// add up to 64 KiB past the limit.
constexpr std::size_t kMaxFila = 1 << 20;  // stop reading a side whose bytes wait beyond this

void NaoBloqueante(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

// The connect is blocking and the socket is made non-blocking only afterwards, so each pair starts
// fully connected; only the first getaddrinfo result is tried.
int ConectarAlvo(const std::string& host, std::uint16_t porta) {
    addrinfo dicas{};
    dicas.ai_family = AF_INET;
    dicas.ai_socktype = SOCK_STREAM;
    addrinfo* lista = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(porta).c_str(), &dicas, &lista) != 0 || !lista) return -1;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && connect(fd, lista->ai_addr, lista->ai_addrlen) != 0) {
        close(fd);
        freeaddrinfo(lista);
        return -1;
    }
    freeaddrinfo(lista);
    const int um = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
    NaoBloqueante(fd);
    return fd;
}

}  // namespace

TcpProxy::TcpProxy(std::string hostAlvo, std::uint16_t portaAlvo)
    : hostAlvo_(std::move(hostAlvo)), portaAlvo_(portaAlvo) {
    escuta_ = socket(AF_INET, SOCK_STREAM, 0);
    const int um = 1;
    setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    sockaddr_in endereco{};
    endereco.sin_family = AF_INET;
    endereco.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t tamanho = sizeof endereco;
    if (escuta_ < 0 || bind(escuta_, reinterpret_cast<sockaddr*>(&endereco), sizeof endereco) != 0 ||
        listen(escuta_, 64) != 0 ||
        getsockname(escuta_, reinterpret_cast<sockaddr*>(&endereco), &tamanho) != 0) {
        if (escuta_ >= 0) close(escuta_);
        throw std::runtime_error("TcpProxy: cannot listen");
    }
    porta_ = ntohs(endereco.sin_port);
    // Non-blocking, so the accept loop below ends with an error when no connection is waiting
    // instead of blocking the thread.
    NaoBloqueante(escuta_);
    thread_ = std::thread([this] { Rodar(); });
}

TcpProxy::~TcpProxy() {
    // The poll wait is at most 20 ms, so the loop notices fim_ within about that time; the
    // listening socket is closed only after the thread can no longer use it.
    fim_ = true;
    thread_.join();
    close(escuta_);
}

void TcpProxy::Rodar() {
    std::list<Par> pares;
    auto fechar = [](Par& p) {
        if (p.fechado) return;
        p.fechado = true;
        // ida.de is the client and volta.de the server, so these two calls close both sockets of
        // the pair.
        close(p.ida.de);
        close(p.volta.de);
    };
    std::vector<char> buffer(64 * 1024);
    while (!fim_) {
        // parado_ is read once per pass, so every pair in the pass sees the same value.
        const bool parado = parado_;
        const auto agora = Clock::now();
        std::vector<pollfd> fds{{escuta_, POLLIN, 0}};
        // donos lines up with fds: entry 0 is the listening socket, and each later entry names the
        // direction and pair behind that pollfd.
        std::vector<std::pair<Sentido*, Par*>> donos{{nullptr, nullptr}};
        // The wait ends at the earliest queued chunk's due time, capped at 20 ms; a chunk due in 5
        // ms gives a 5 ms poll.
        auto proxima = agora + std::chrono::milliseconds(20);
        for (auto& p : pares) {
            for (Sentido* s : {&p.ida, &p.volta}) {
                short eventos = 0;
                if (!parado && s->bytes < kMaxFila) eventos |= POLLIN;
                if (!parado && !s->fila.empty()) {
                    if (s->fila.front().first <= agora)
                        eventos |= POLLOUT;
                    else
                        proxima = std::min(proxima, s->fila.front().first);
                }
                // POLLOUT is asked on the side the bytes go to; reading is asked on the side they come from.
                if (eventos & POLLIN) {
                    fds.push_back({s->de, POLLIN, 0});
                    donos.emplace_back(s, &p);
                }
                if (eventos & POLLOUT) {
                    fds.push_back({s->para, POLLOUT, 0});
                    donos.emplace_back(s, &p);
                }
            }
        }
        const auto espera = std::chrono::duration_cast<std::chrono::milliseconds>(proxima - agora).count();
        // The floor of 1 keeps the wait positive; a poll error such as EINTR just starts a new
        // pass.
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(1, espera))) < 0) continue;

        if (fds[0].revents & POLLIN) {
            // Accepts until the non-blocking accept fails, connecting each client to the target at
            // once; a client whose target cannot be reached is closed right away.
            while (true) {
                const int cliente = accept(escuta_, nullptr, nullptr);
                if (cliente < 0) break;
                const int servidor = ConectarAlvo(hostAlvo_, portaAlvo_);
                if (servidor < 0) {
                    close(cliente);
                    continue;
                }
                const int um = 1;
                setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &um, sizeof um);
                NaoBloqueante(cliente);
                Par& p = pares.emplace_back();
                p.ida = Sentido{.de = cliente, .para = servidor};
                p.volta = Sentido{.de = servidor, .para = cliente};
                ++aceitas_;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            auto [s, p] = donos[i];
            // A pair closed earlier in this pass can still have entries in fds, and these are
            // skipped.
            if (p->fechado || fds[i].revents == 0) continue;
            if (fds[i].events & POLLIN) {
                const ssize_t n = recv(s->de, buffer.data(), buffer.size(), 0);
                // n == 0 means the peer ended its stream; an end or a hard error on either side
                // closes both sockets of the pair.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    fechar(*p);
                    continue;
                }
                if (n > 0) {
                    // respondido_ is set whenever the server sends; the first client chunk after
                    // that counts one idas_, so client chunks with no reply between them count
                    // once.
                    if (s == &p->ida) {
                        ++pedacos_;
                        if (std::exchange(respondido_, false)) ++idas_;
                    } else
                        respondido_ = true;
                    // The delay is read when the chunk arrives, so a change affects only chunks
                    // read afterwards.
                    const long long atraso = s == &p->ida ? atrasoIda_.load() : atrasoVolta_.load();
                    s->fila.emplace_back(Clock::now() + std::chrono::milliseconds(atraso),
                                         std::string(buffer.data(), static_cast<std::size_t>(n)));
                    s->bytes += static_cast<std::size_t>(n);
                }
            } else {
                // Due chunks go out in order. A partial send trims the chunk and waits for the
                // next POLLOUT, and EAGAIN leaves it queued; bytes falls by what was sent, which
                // reopens reading once the side is under kMaxFila.
                while (!s->fila.empty() && s->fila.front().first <= Clock::now()) {
                    std::string& pedaco = s->fila.front().second;
                    const ssize_t n = send(s->para, pedaco.data(), pedaco.size(), MSG_NOSIGNAL);
                    if (n < 0) {
                        if (errno != EAGAIN && errno != EWOULDBLOCK) fechar(*p);
                        break;
                    }
                    s->bytes -= static_cast<std::size_t>(n);
                    if (static_cast<std::size_t>(n) < pedaco.size()) {
                        pedaco.erase(0, static_cast<std::size_t>(n));
                        break;
                    }
                    s->fila.pop_front();
                }
            }
        }
        // Removal waits until after the fds loop, because donos holds pointers into pares.
        pares.remove_if([](const Par& p) { return p.fechado; });
    }
    // Connections still open when the loop ends are closed on the way out.
    for (auto& p : pares) fechar(p);
}

}  // namespace sc::testing
