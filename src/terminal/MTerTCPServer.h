#pragma once

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "terminal/Bytes.h"

class QTcpServer;
class QTcpSocket;

namespace sc {

// One accepted terminal connection of the transport.
class TTCPSocket {
public:
    // The peer's IPv4 address as dotted text ("10.0.0.5"; an IPv4-mapped IPv6 peer is given as IPv4).
    const std::string& PeerIP() const { return peerIP_; }
    // Still open and not yet reported as ended.
    bool Ativo() const { return ativo_; }
    std::uint64_t Numero() const { return numero_; }
    // Queues the bytes on the socket; the event loop writes them. Nothing when it is no longer active.
    void Send(const Bytes& bytes);
    // Closes the socket; the transport reports its end from the event loop.
    void Close();

private:
    friend class TTCPServer;
    QTcpSocket* socket_ = nullptr;
    std::string peerIP_;
    bool ativo_ = true;
    bool fimAgendado_ = false;
    std::uint64_t numero_ = 0;
    std::string motivoFim_;  // why the server closed it, for the end report
};

// What the terminal window lists: a terminal connection of the transport.
struct TTCPCliente {
    std::string IP;
    bool Ativo = false;
};

// The terminal server's transport: a QTcpServer on the main thread. Connect, receive and disconnect
// reach the handlers one at a time from the event loop; no thread per terminal. Ends are reported
// from the event loop, never from inside a handler that closed a socket.
class TTCPServer {
public:
    using TOnConecta = std::function<void(TTCPSocket& socket)>;
    using TOnRecebe = std::function<void(TTCPSocket& socket, const Bytes& dados)>;
    // socket null: the final report of a switch-off.
    using TOnDesconecta = std::function<void(TTCPSocket* socket, int erro, const std::string& erroDesc)>;

    static constexpr int kErroFim = -1;        // the connection ended
    static constexpr int kErroDesativar = -5;  // each connection at a switch-off
    static constexpr int kErroDesativou = -6;  // the switch-off's final report, without socket
    static constexpr const char* kTextoDesativar = "TTCPServer.Desativar";
    // Simultaneous terminal connections, in total and from one address (a terminal that comes back
    // before its old socket's end is seen has two); one more is closed at once with a log line.
    static constexpr std::size_t kMaxConexoes = 256;
    static constexpr std::size_t kMaxPorEndereco = 4;

    TTCPServer();
    ~TTCPServer();
    TTCPServer(const TTCPServer&) = delete;
    TTCPServer& operator=(const TTCPServer&) = delete;

    void SetOnConecta(TOnConecta h) { onConecta_ = std::move(h); }
    void SetOnRecebe(TOnRecebe h) { onRecebe_ = std::move(h); }
    void SetOnDesconecta(TOnDesconecta h) { onDesconecta_ = std::move(h); }
    // Lines the transport itself has to tell about a peer (a connection refused over a cap).
    void SetOnLog(std::function<void(const std::string& ip, const std::string& linha)> h) {
        onLog_ = std::move(h);
    }

    int TimeOut() const { return timeOut_; }
    void SetTimeOut(int ms) { timeOut_ = ms; }
    std::size_t MaxConexoes() const { return maxConexoes_; }
    void SetMaxConexoes(std::size_t n) { maxConexoes_ = n; }
    std::size_t MaxPorEndereco() const { return maxPorEndereco_; }

    // Listens on ip:port; a failure raises MTerErro "Erro: <n> - <text>\r\nNão foi possível criar
    // serviço na porta: <port>", with the system's error number and reason.
    void Ativar(const std::string& ip, const std::string& port);
    // Reports every connection with -5, then once without socket with -6, closes them and reports each
    // once more with -1 (the sockets' own end).
    void Desativar();
    bool Ativo() const;
    // The port actually listened on (useful when asked for port 0).
    std::uint16_t PortaEscutada() const;

    // The connections in the order they were accepted.
    std::vector<TTCPCliente> Clientes() const;
    // The newest active socket whose peer IP equals ip, or equals it with only its digits kept.
    TTCPSocket* BuscarSocketPorIP(const std::string& ip);
    // Closes the other active sockets from atual's IP (a terminal that came back replaces its old one).
    void FecharAnteriores(const TTCPSocket& atual);
    // Active sockets from this IP.
    std::size_t ContarPorIP(const std::string& ip) const;

private:
    void NovaConexao();
    void Fim(TTCPSocket* s, const std::string& motivo);
    // Marks s inactive and takes it out of the index by IP.
    void Inativar(TTCPSocket* s);

    std::unique_ptr<QObject> contexto_;
    QTcpServer* server_ = nullptr;  // owned by contexto_
    std::list<std::unique_ptr<TTCPSocket>> sockets_;
    // The newest active socket of each peer IP: every command sent looks its socket up.
    std::unordered_map<std::string, TTCPSocket*> porIP_;
    TOnConecta onConecta_;
    TOnRecebe onRecebe_;
    TOnDesconecta onDesconecta_;
    std::function<void(const std::string&, const std::string&)> onLog_;
    int timeOut_ = 1000;
    std::size_t maxConexoes_ = kMaxConexoes;
    std::size_t maxPorEndereco_ = kMaxPorEndereco;
    std::uint64_t proximoNumero_ = 1;
    std::vector<char> leitura_;  // every read goes through it (main thread)
};

}  // namespace sc
