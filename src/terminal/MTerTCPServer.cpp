#include "terminal/MTerTCPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "terminal/MTerClass.h"

namespace sc {

namespace {

// Qt's own read buffer per socket: a peer faster than the event loop waits in the kernel instead.
constexpr qint64 kBufferLeitura = 64 * 1024;
// Bytes handed to a socket and not yet taken by the peer (beyond what the kernel holds); a terminal
// that stops reading is dropped instead of growing the server.
constexpr qint64 kMaxPendenteEscrita = 1024 * 1024;

const char* kFimPeloTerminal = "Conexão encerrada pelo terminal";
const char* kFimPeloServidor = "Conexão encerrada pelo servidor";

std::string TextoIP(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok) return QHostAddress(v4).toString().toStdString();
    return a.toString().toStdString();
}

[[noreturn]] void FalhaEscuta(int erro, const std::string& texto, const std::string& port) {
    throw MTerErro("Erro: " + std::to_string(erro) + " - " + texto +
                   "\r\nNão foi possível criar serviço na porta: " + port);
}

// A listening socket made here, so a failure gives the system's own error number and reason.
int Escutar(const QHostAddress& endereco, quint16 porta, int fila, const std::string& port) {
    sockaddr_storage a{};
    socklen_t tamanho = 0;
    const bool v4 = endereco.protocol() == QAbstractSocket::IPv4Protocol;
    if (v4) {
        auto* in = reinterpret_cast<sockaddr_in*>(&a);
        in->sin_family = AF_INET;
        in->sin_port = htons(porta);
        in->sin_addr.s_addr = htonl(endereco.toIPv4Address());
        tamanho = sizeof(sockaddr_in);
    } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(porta);
        const Q_IPV6ADDR bytes = endereco.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        tamanho = sizeof(sockaddr_in6);
    }
    const int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const int e = errno;
        FalhaEscuta(e, std::strerror(e), port);
    }
    const int um = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), tamanho) != 0 || ::listen(fd, fila) != 0) {
        const int e = errno;
        ::close(fd);
        FalhaEscuta(e, std::strerror(e), port);
    }
    return fd;
}

std::string SoDigitos(const std::string& s) {
    std::string out;
    for (const char c : s)
        if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
    return out;
}

}  // namespace

void TTCPSocket::Send(const Bytes& bytes) {
    if (!ativo_ || socket_ == nullptr || bytes.empty()) return;
    if (socket_->bytesToWrite() > kMaxPendenteEscrita) {
        motivoFim_ = "Terminal não lê o que recebe: conexão encerrada pelo servidor";
        socket_->abort();
        return;
    }
    // Handed to the kernel now, not at the next turn of the event loop: a command's send time (a beep's
    // hold, a reply's time-out) is then its time on the wire, however busy the loop is. With nothing
    // waiting in Qt's buffer the bytes go straight to the kernel: Qt's own way switches the socket's
    // write notifier on and off again for every command, and the loop rebuilds its poll list each time.
    std::size_t feitos = 0;
    if (socket_->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(socket_->socketDescriptor()), bytes.data(), bytes.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) feitos = static_cast<std::size_t>(n);
    }
    if (feitos == bytes.size()) return;
    // The rest, or a failure Qt then reports as the connection's end.
    socket_->write(bytes.data() + feitos, static_cast<qint64>(bytes.size() - feitos));
    socket_->flush();
}

void TTCPSocket::Close() {
    if (!ativo_ || socket_ == nullptr) return;
    if (motivoFim_.empty()) motivoFim_ = kFimPeloServidor;
    socket_->abort();
}

TTCPServer::TTCPServer()
    : contexto_(std::make_unique<QObject>()), leitura_(static_cast<std::size_t>(kBufferLeitura)) {
    server_ = new QTcpServer(contexto_.get());
    QObject::connect(server_, &QTcpServer::newConnection, contexto_.get(), [this] { NovaConexao(); });
}

TTCPServer::~TTCPServer() {
    // No report reaches a handler once the transport is gone.
    onConecta_ = nullptr;
    onRecebe_ = nullptr;
    onDesconecta_ = nullptr;
    onLog_ = nullptr;
    for (auto& s : sockets_) {
        if (s->socket_) {
            QObject::disconnect(s->socket_, nullptr, nullptr, nullptr);
            s->socket_->abort();
            delete s->socket_;
            s->socket_ = nullptr;
        }
    }
    sockets_.clear();
    porIP_.clear();
}

void TTCPServer::Ativar(const std::string& ip, const std::string& port) {
    if (Ativo()) return;
    int porta = -1;
    const auto [ptr, ec] = std::from_chars(port.data(), port.data() + port.size(), porta);
    if (ec != std::errc() || ptr != port.data() + port.size() || porta < 0 || porta > 65535)
        throw MTerErro("Erro: -1 - Porta inválida\r\nNão foi possível criar serviço na porta: " + port);
    QHostAddress endereco =
        ip.empty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(QString::fromStdString(ip));
    if (endereco.isNull())
        throw MTerErro("Erro: -1 - Endereço inválido: " + ip +
                       "\r\nNão foi possível criar serviço na porta: " + port);
    server_->setMaxPendingConnections(64);
    const int fd = Escutar(endereco, static_cast<quint16>(porta), 64, port);
    if (!server_->setSocketDescriptor(fd)) {
        ::close(fd);
        FalhaEscuta(-1, server_->errorString().toStdString(), port);
    }
}

bool TTCPServer::Ativo() const {
    return server_->isListening();
}

std::uint16_t TTCPServer::PortaEscutada() const {
    return server_->isListening() ? server_->serverPort() : 0;
}

void TTCPServer::NovaConexao() {
    while (QTcpSocket* qs = server_->nextPendingConnection()) {
        const std::size_t ativos = static_cast<std::size_t>(
            std::count_if(sockets_.begin(), sockets_.end(), [](const auto& s) { return s->ativo_; }));
        const std::string ip = TextoIP(qs->peerAddress());
        // Sockets still being closed count for their address: a peer that reconnects in a loop cannot
        // pile them up.
        const std::size_t doEndereco = static_cast<std::size_t>(
            std::count_if(sockets_.begin(), sockets_.end(), [&](const auto& s) { return s->peerIP_ == ip; }));
        std::string recusa;
        if (ativos >= maxConexoes_)
            recusa = "limite de " + std::to_string(maxConexoes_) + " conexões atingido";
        else if (doEndereco >= maxPorEndereco_)
            recusa = "limite de " + std::to_string(maxPorEndereco_) + " conexões por endereço atingido";
        if (!recusa.empty()) {
            if (onLog_) onLog_(ip, "Terminal: " + ip + " - Conexão recusada: " + recusa);
            qs->abort();
            qs->deleteLater();
            continue;
        }
        auto s = std::make_unique<TTCPSocket>();
        s->socket_ = qs;
        s->peerIP_ = ip;
        s->numero_ = proximoNumero_++;
        qs->setParent(contexto_.get());
        qs->setReadBufferSize(kBufferLeitura);
        qs->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TTCPSocket* p = s.get();
        sockets_.push_back(std::move(s));
        porIP_[ip] = p;
        QObject::connect(qs, &QTcpSocket::readyRead, contexto_.get(), [this, p] {
            if (!p->ativo_ || p->socket_ == nullptr) return;
            while (p->ativo_ && p->socket_ && p->socket_->bytesAvailable() > 0) {
                // Copied out through one buffer kept for every read: reading a QByteArray took the
                // socket's own 16 KB block with it, and Qt allocated a new one for every packet.
                const qint64 n =
                    p->socket_->read(leitura_.data(), std::min(p->socket_->bytesAvailable(), kBufferLeitura));
                if (n <= 0) break;
                if (onRecebe_) onRecebe_(*p, Bytes(leitura_.data(), static_cast<std::size_t>(n)));
            }
        });
        QObject::connect(qs, &QTcpSocket::disconnected, contexto_.get(),
                         [this, p] { Fim(p, kFimPeloTerminal); });
        QObject::connect(qs, &QTcpSocket::errorOccurred, contexto_.get(),
                         [this, p](QAbstractSocket::SocketError e) {
                             Fim(p, e == QAbstractSocket::RemoteHostClosedError
                                        ? std::string(kFimPeloTerminal)
                                        : "Erro de conexão: " + p->socket_->errorString().toStdString());
                         });
        if (onConecta_) onConecta_(*p);
        // Bytes that came with the connection are read as soon as the handler is done.
        if (p->ativo_ && qs->bytesAvailable() > 0)
            QMetaObject::invokeMethod(qs, "readyRead", Qt::QueuedConnection);
    }
}

// The end of a connection is reported from the event loop, so a handler that closed a socket (or
// switched the server off) is never re-entered by the report.
void TTCPServer::Fim(TTCPSocket* s, const std::string& motivo) {
    if (!s->fimAgendado_) {
        s->fimAgendado_ = true;
        if (s->motivoFim_.empty()) s->motivoFim_ = motivo;
        Inativar(s);
        QTimer::singleShot(0, contexto_.get(), [this, s] {
            const auto it =
                std::find_if(sockets_.begin(), sockets_.end(), [s](const auto& p) { return p.get() == s; });
            if (it == sockets_.end()) return;
            std::unique_ptr<TTCPSocket> dono = std::move(*it);
            sockets_.erase(it);
            if (onDesconecta_) onDesconecta_(s, kErroFim, s->motivoFim_);
            if (dono->socket_) {
                QObject::disconnect(dono->socket_, nullptr, contexto_.get(), nullptr);
                dono->socket_->deleteLater();
                dono->socket_ = nullptr;
            }
        });
    }
}

void TTCPServer::Desativar() {
    if (!Ativo()) return;
    server_->close();
    // Every connection is reported as ended by the switch-off, then once more when its socket closes.
    std::vector<TTCPSocket*> abertos;
    for (auto& s : sockets_)
        if (s->ativo_) {
            s->ativo_ = false;
            abertos.push_back(s.get());
        }
    porIP_.clear();
    for (TTCPSocket* s : abertos)
        if (onDesconecta_) onDesconecta_(s, kErroDesativar, kTextoDesativar);
    if (onDesconecta_) onDesconecta_(nullptr, kErroDesativou, kTextoDesativar);
    for (TTCPSocket* s : abertos) {
        if (s->motivoFim_.empty()) s->motivoFim_ = kFimPeloServidor;
        if (s->socket_) s->socket_->abort();
        Fim(s, kFimPeloServidor);
    }
}

std::vector<TTCPCliente> TTCPServer::Clientes() const {
    std::vector<TTCPCliente> out;
    for (const auto& s : sockets_) out.push_back({s->peerIP_, s->ativo_});
    return out;
}

TTCPSocket* TTCPServer::BuscarSocketPorIP(const std::string& ip) {
    // Only an IP of digits alone can equal a peer's digits; any other is compared as it stands.
    const bool soDigitos = !ip.empty() && std::all_of(ip.begin(), ip.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    if (!soDigitos) {
        const auto it = porIP_.find(ip);
        return it == porIP_.end() ? nullptr : it->second;
    }
    for (auto it = sockets_.rbegin(); it != sockets_.rend(); ++it) {
        TTCPSocket* s = it->get();
        if (!s->ativo_) continue;
        if (s->peerIP_ == ip || SoDigitos(s->peerIP_) == ip) return s;
    }
    return nullptr;
}

void TTCPServer::Inativar(TTCPSocket* s) {
    s->ativo_ = false;
    const auto it = porIP_.find(s->peerIP_);
    if (it == porIP_.end() || it->second != s) return;
    // An older socket from the same terminal may still be active: it becomes the one found.
    for (auto r = sockets_.rbegin(); r != sockets_.rend(); ++r)
        if ((*r)->ativo_ && (*r)->peerIP_ == s->peerIP_) {
            it->second = r->get();
            return;
        }
    porIP_.erase(it);
}

void TTCPServer::FecharAnteriores(const TTCPSocket& atual) {
    for (auto& s : sockets_)
        if (s.get() != &atual && s->ativo_ && s->peerIP_ == atual.peerIP_) {
            s->motivoFim_ = "Conexão substituída por nova conexão do terminal";
            s->Close();
        }
}

std::size_t TTCPServer::ContarPorIP(const std::string& ip) const {
    return static_cast<std::size_t>(std::count_if(
        sockets_.begin(), sockets_.end(), [&](const auto& s) { return s->ativo_ && s->peerIP_ == ip; }));
}

}  // namespace sc
