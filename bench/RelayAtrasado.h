#pragma once
// A loopback TCP relay that holds every chunk it forwards for a fixed time, each way: a database "10 ms
// away" for the benchmarks. It counts the chunks sent towards the server and the round trips: the times
// the client spoke again after the server had answered.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class RelayAtrasado {
public:
    RelayAtrasado(int portaDestino, std::chrono::milliseconds atraso)
        : destino_(portaDestino), atraso_(atraso) {
        escuta_ = socket(AF_INET, SOCK_STREAM, 0);
        int sim = 1;
        setsockopt(escuta_, SOL_SOCKET, SO_REUSEADDR, &sim, sizeof sim);
        sockaddr_in a = Endereco(0);
        if (bind(escuta_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(escuta_, 64) != 0)
            throw std::runtime_error("relay: bind/listen");
        socklen_t n = sizeof a;
        getsockname(escuta_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
        aceitar_ = std::thread([this] { Aceitar(); });
    }
    // The process ends with the relay: its connections' threads are left to the exit.
    ~RelayAtrasado() {
        shutdown(escuta_, SHUT_RDWR);
        close(escuta_);
        aceitar_.join();
    }

    int Porta() const { return porta_; }
    std::int64_t PedacosAoServidor() const { return contagem_->pedacos; }
    std::int64_t IdasEVoltas() const { return contagem_->idas; }

private:
    struct Pedaco {
        std::chrono::steady_clock::time_point quando;
        std::string dados;
    };
    // One direction of one connection: what was read waits its time, in order, before it is written.
    struct Sentido {
        std::mutex mutex;
        std::condition_variable tem;
        std::deque<Pedaco> fila;
        bool fim = false;
    };

    static sockaddr_in Endereco(int porta) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(porta));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void Aceitar() {
        for (;;) {
            const int cliente = accept(escuta_, nullptr, nullptr);
            if (cliente < 0) return;
            const int servidor = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a = Endereco(destino_);
            if (connect(servidor, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                close(cliente);
                close(servidor);
                continue;
            }
            int sim = 1;
            setsockopt(cliente, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
            setsockopt(servidor, IPPROTO_TCP, TCP_NODELAY, &sim, sizeof sim);
            Encaminhar(cliente, servidor, true);
            Encaminhar(servidor, cliente, false);
        }
    }

    // The connections' threads outlive the relay (they end when their sockets do): they hold what they use.
    void Encaminhar(int de, int para, bool aoServidor) {
        auto sentido = std::make_shared<Sentido>();
        std::thread([contagem = contagem_, atraso = atraso_, de, sentido, aoServidor] {
            std::vector<char> buffer(65536);
            for (;;) {
                const ssize_t n = recv(de, buffer.data(), buffer.size(), 0);
                std::lock_guard lock(sentido->mutex);
                if (n <= 0) {
                    sentido->fim = true;
                    sentido->tem.notify_one();
                    return;
                }
                if (aoServidor) {
                    ++contagem->pedacos;
                    if (contagem->respondido.exchange(false)) ++contagem->idas;
                } else
                    contagem->respondido = true;
                sentido->fila.push_back(
                    {std::chrono::steady_clock::now() + atraso, std::string(buffer.data(), n)});
                sentido->tem.notify_one();
            }
        }).detach();
        std::thread([de, para, sentido] {
            for (;;) {
                Pedaco p;
                {
                    std::unique_lock lock(sentido->mutex);
                    sentido->tem.wait(lock, [&] { return sentido->fim || !sentido->fila.empty(); });
                    if (sentido->fila.empty()) break;
                    p = std::move(sentido->fila.front());
                    sentido->fila.pop_front();
                }
                std::this_thread::sleep_until(p.quando);
                if (send(para, p.dados.data(), p.dados.size(), MSG_NOSIGNAL) < 0) break;
            }
            shutdown(para, SHUT_WR);
            shutdown(de, SHUT_RD);
        }).detach();
    }

    int destino_;
    std::chrono::milliseconds atraso_;
    int escuta_ = -1;
    int porta_ = 0;
    struct Contagem {
        std::atomic<std::int64_t> pedacos{0};
        std::atomic<std::int64_t> idas{0};
        std::atomic<bool> respondido{true};
    };
    std::shared_ptr<Contagem> contagem_ = std::make_shared<Contagem>();
    std::thread aceitar_;
};

}  // namespace bench
