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
    if (!fAtivo || fSocket == nullptr || bytes.empty()) return;
    if (fSocket->bytesToWrite() > kMaxPendenteEscrita) {
        fMotivoFim = "Terminal não lê o que recebe: conexão encerrada pelo servidor";
        fSocket->abort();
        return;
    }
    // Handed to the kernel now, not at the next turn of the event loop: a command's send time (a beep's
    // hold, a reply's time-out) is then its time on the wire, however busy the loop is. With nothing
    // waiting in Qt's buffer the bytes go straight to the kernel: Qt's own way switches the socket's
    // write notifier on and off again for every command, and the loop rebuilds its poll list each time.
    std::size_t feitos = 0;
    if (fSocket->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(fSocket->socketDescriptor()), bytes.data(), bytes.size(),
                                 MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) feitos = static_cast<std::size_t>(n);
    }
    if (feitos == bytes.size()) return;
    // The rest, or a failure Qt then reports as the connection's end.
    fSocket->write(bytes.data() + feitos, static_cast<qint64>(bytes.size() - feitos));
    fSocket->flush();
}

void TTCPSocket::Close() {
    if (!fAtivo || fSocket == nullptr) return;
    if (fMotivoFim.empty()) fMotivoFim = kFimPeloServidor;
    fSocket->abort();
}

TTCPServer::TTCPServer() : fContexto(std::make_unique<QObject>()) {
    fServer = new QTcpServer(fContexto.get());
    QObject::connect(fServer, &QTcpServer::newConnection, fContexto.get(), [this] { NovaConexao(); });
}

TTCPServer::~TTCPServer() {
    // No report reaches a handler once the transport is gone.
    fOnConecta = nullptr;
    fOnRecebe = nullptr;
    fOnDesconecta = nullptr;
    fOnLog = nullptr;
    for (auto& s : fSockets) {
        if (s->fSocket) {
            QObject::disconnect(s->fSocket, nullptr, nullptr, nullptr);
            s->fSocket->abort();
            delete s->fSocket;
            s->fSocket = nullptr;
        }
    }
    fSockets.clear();
    fPorIP.clear();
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
    fServer->setMaxPendingConnections(64);
    const int fd = Escutar(endereco, static_cast<quint16>(porta), 64, port);
    if (!fServer->setSocketDescriptor(fd)) {
        ::close(fd);
        FalhaEscuta(-1, fServer->errorString().toStdString(), port);
    }
}

bool TTCPServer::Ativo() const {
    return fServer->isListening();
}

std::uint16_t TTCPServer::PortaEscutada() const {
    return fServer->isListening() ? fServer->serverPort() : 0;
}

void TTCPServer::NovaConexao() {
    while (QTcpSocket* qs = fServer->nextPendingConnection()) {
        const std::size_t ativos = static_cast<std::size_t>(
            std::count_if(fSockets.begin(), fSockets.end(), [](const auto& s) { return s->fAtivo; }));
        const std::string ip = TextoIP(qs->peerAddress());
        // Sockets still being closed count for their address: a peer that reconnects in a loop cannot
        // pile them up.
        const std::size_t doEndereco = static_cast<std::size_t>(
            std::count_if(fSockets.begin(), fSockets.end(), [&](const auto& s) { return s->fPeerIP == ip; }));
        std::string recusa;
        if (ativos >= fMaxConexoes)
            recusa = "limite de " + std::to_string(fMaxConexoes) + " conexões atingido";
        else if (doEndereco >= fMaxPorEndereco)
            recusa = "limite de " + std::to_string(fMaxPorEndereco) + " conexões por endereço atingido";
        if (!recusa.empty()) {
            if (fOnLog) fOnLog(ip, "Terminal: " + ip + " - Conexão recusada: " + recusa);
            qs->abort();
            qs->deleteLater();
            continue;
        }
        auto s = std::make_unique<TTCPSocket>();
        s->fSocket = qs;
        s->fPeerIP = ip;
        s->fNumero = fProximoNumero++;
        qs->setParent(fContexto.get());
        qs->setReadBufferSize(kBufferLeitura);
        qs->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        TTCPSocket* p = s.get();
        fSockets.push_back(std::move(s));
        fPorIP[ip] = p;
        QObject::connect(qs, &QTcpSocket::readyRead, fContexto.get(), [this, p] {
            if (!p->fAtivo || p->fSocket == nullptr) return;
            while (p->fAtivo && p->fSocket && p->fSocket->bytesAvailable() > 0) {
                // Sized to what came: a buffer of the cap for every packet was most of a key's cost.
                const QByteArray dados = p->fSocket->read(std::min(p->fSocket->bytesAvailable(), kBufferLeitura));
                if (dados.isEmpty()) break;
                if (fOnRecebe)
                    fOnRecebe(*p, Bytes(dados.constData(), static_cast<std::size_t>(dados.size())));
            }
        });
        QObject::connect(qs, &QTcpSocket::disconnected, fContexto.get(),
                         [this, p] { Fim(p, kFimPeloTerminal); });
        QObject::connect(qs, &QTcpSocket::errorOccurred, fContexto.get(),
                         [this, p](QAbstractSocket::SocketError e) {
                             Fim(p, e == QAbstractSocket::RemoteHostClosedError
                                        ? std::string(kFimPeloTerminal)
                                        : "Erro de conexão: " + p->fSocket->errorString().toStdString());
                         });
        if (fOnConecta) fOnConecta(*p);
        // Bytes that came with the connection are read as soon as the handler is done.
        if (p->fAtivo && qs->bytesAvailable() > 0)
            QMetaObject::invokeMethod(qs, "readyRead", Qt::QueuedConnection);
    }
}

// The end of a connection is reported from the event loop, so a handler that closed a socket (or
// switched the server off) is never re-entered by the report.
void TTCPServer::Fim(TTCPSocket* s, const std::string& motivo) {
    if (!s->fFimAgendado) {
        s->fFimAgendado = true;
        if (s->fMotivoFim.empty()) s->fMotivoFim = motivo;
        Inativar(s);
        QTimer::singleShot(0, fContexto.get(), [this, s] {
            const auto it =
                std::find_if(fSockets.begin(), fSockets.end(), [s](const auto& p) { return p.get() == s; });
            if (it == fSockets.end()) return;
            std::unique_ptr<TTCPSocket> dono = std::move(*it);
            fSockets.erase(it);
            if (fOnDesconecta) fOnDesconecta(s, kErroFim, s->fMotivoFim);
            if (dono->fSocket) {
                QObject::disconnect(dono->fSocket, nullptr, fContexto.get(), nullptr);
                dono->fSocket->deleteLater();
                dono->fSocket = nullptr;
            }
        });
    }
}

void TTCPServer::Desativar() {
    if (!Ativo()) return;
    fServer->close();
    // Every connection is reported as ended by the switch-off, then once more when its socket closes.
    std::vector<TTCPSocket*> abertos;
    for (auto& s : fSockets)
        if (s->fAtivo) {
            s->fAtivo = false;
            abertos.push_back(s.get());
        }
    fPorIP.clear();
    for (TTCPSocket* s : abertos)
        if (fOnDesconecta) fOnDesconecta(s, kErroDesativar, kTextoDesativar);
    if (fOnDesconecta) fOnDesconecta(nullptr, kErroDesativou, kTextoDesativar);
    for (TTCPSocket* s : abertos) {
        if (s->fMotivoFim.empty()) s->fMotivoFim = kFimPeloServidor;
        if (s->fSocket) s->fSocket->abort();
        Fim(s, kFimPeloServidor);
    }
}

std::vector<TTCPCliente> TTCPServer::Clientes() const {
    std::vector<TTCPCliente> out;
    for (const auto& s : fSockets) out.push_back({s->fPeerIP, s->fAtivo});
    return out;
}

TTCPSocket* TTCPServer::BuscarSocketPorIP(const std::string& ip) {
    // Only an IP of digits alone can equal a peer's digits; any other is compared as it stands.
    const bool soDigitos =
        !ip.empty() && std::all_of(ip.begin(), ip.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    if (!soDigitos) {
        const auto it = fPorIP.find(ip);
        return it == fPorIP.end() ? nullptr : it->second;
    }
    for (auto it = fSockets.rbegin(); it != fSockets.rend(); ++it) {
        TTCPSocket* s = it->get();
        if (!s->fAtivo) continue;
        if (s->fPeerIP == ip || SoDigitos(s->fPeerIP) == ip) return s;
    }
    return nullptr;
}

void TTCPServer::Inativar(TTCPSocket* s) {
    s->fAtivo = false;
    const auto it = fPorIP.find(s->fPeerIP);
    if (it == fPorIP.end() || it->second != s) return;
    // An older socket from the same terminal may still be active: it becomes the one found.
    for (auto r = fSockets.rbegin(); r != fSockets.rend(); ++r)
        if ((*r)->fAtivo && (*r)->fPeerIP == s->fPeerIP) {
            it->second = r->get();
            return;
        }
    fPorIP.erase(it);
}

void TTCPServer::FecharAnteriores(const TTCPSocket& atual) {
    for (auto& s : fSockets)
        if (s.get() != &atual && s->fAtivo && s->fPeerIP == atual.fPeerIP) {
            s->fMotivoFim = "Conexão substituída por nova conexão do terminal";
            s->Close();
        }
}

std::size_t TTCPServer::ContarPorIP(const std::string& ip) const {
    return static_cast<std::size_t>(std::count_if(
        fSockets.begin(), fSockets.end(), [&](const auto& s) { return s->fAtivo && s->fPeerIP == ip; }));
}

}  // namespace sc
