#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace sc::testing {

// A loopback TCP relay in front of a server (a Firebird server, for tests of a database that stops
// answering). Clients connect to 127.0.0.1:Porta() and each connection is relayed to the target.
// Parar() stops forwarding in both directions while every socket stays open, as a hung network does:
// the peers' writes are taken, nothing arrives, nobody is told. Retomar() forwards what waited, in
// order. Each direction can also be delayed (a distant server), and the relay counts the round trips made
// through it. Runs on a thread of its own.
class TcpProxy {
public:
    using Ms = std::chrono::milliseconds;

    // Listens at once; throws std::runtime_error when it cannot.
    TcpProxy(std::string hostAlvo, std::uint16_t portaAlvo);
    // Closes every connection.
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    std::uint16_t Porta() const { return porta_; }

    void Parar() { parado_ = true; }
    void Retomar() { parado_ = false; }
    bool Parado() const { return parado_; }
    // Each chunk waits this long before it goes on: towards the server, and back to the client.
    void SetAtraso(Ms paraServidor, Ms paraCliente) {
        atrasoIda_ = paraServidor.count();
        atrasoVolta_ = paraCliente.count();
    }
    // Connections relayed so far.
    int Aceitas() const { return aceitas_; }
    // Chunks read from clients, and round trips: the times a client spoke again after a server had answered
    // (over all connections).
    std::int64_t PedacosAoServidor() const { return pedacos_; }
    std::int64_t IdasEVoltas() const { return idas_; }

private:
    void Rodar();

    std::string hostAlvo_;
    std::uint16_t portaAlvo_;
    std::uint16_t porta_ = 0;
    int escuta_ = -1;
    std::atomic<bool> parado_{false};
    std::atomic<bool> fim_{false};
    std::atomic<long long> atrasoIda_{0};
    std::atomic<long long> atrasoVolta_{0};
    std::atomic<int> aceitas_{0};
    std::atomic<std::int64_t> pedacos_{0};
    std::atomic<std::int64_t> idas_{0};
    bool respondido_ = true;  // the relay's thread only
    std::thread thread_;
};

}  // namespace sc::testing
