/*
 * Keeps, for one database, the orders whose tickets are still owed and the print jobs sent but not
 * yet finished, so they survive a restart. Abrir loads the tab-separated file, keeping only the
 * lines under a "banco" line that matches the given database. Each change runs under mutex_ and
 * goes back to the file through Gravar, which rewrites it whole through a temporary file and a
 * rename. Entregue, which is called often, appends one "pedido" line instead. When the file is
 * read, a later line for an order replaces the earlier ones, and the next Gravar compacts the file
 * again.
 */
#include "printing/TicketsDevidos.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <sstream>

#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Settings.h"

namespace sc {
namespace {

constexpr const char* kCabecalho = "servidor-comanda impressoes 1";

// Empty fields are kept and the result is never empty: "a\t\tb" gives {"a", "", "b"} and an empty
// line gives {""}, so reading c[0] is always valid.
std::vector<std::string> Campos(const std::string& linha) {
    std::vector<std::string> out;
    std::size_t inicio = 0;
    while (true) {
        const auto tab = linha.find('\t', inicio);
        out.push_back(linha.substr(inicio, tab == std::string::npos ? std::string::npos : tab - inicio));
        if (tab == std::string::npos) return out;
        inicio = tab + 1;
    }
}

// The whole text must be the number: "12" passes, while "12x", " 12" and "" fail.
template <typename T>
bool Numero(const std::string& texto, T& valor) {
    const auto [fim, erro] = std::from_chars(texto.data(), texto.data() + texto.size(), valor);
    return erro == std::errc() && fim == texto.data() + texto.size();
}

// Items that are not whole numbers are dropped rather than failing the job: "3,,5,x" gives {3, 5}.
std::vector<int> Itens(const std::string& texto) {
    std::vector<int> out;
    std::size_t inicio = 0;
    while (inicio < texto.size()) {
        auto virgula = texto.find(',', inicio);
        if (virgula == std::string::npos) virgula = texto.size();
        int item = 0;
        if (Numero(texto.substr(inicio, virgula - inicio), item)) out.push_back(item);
        inicio = virgula + 1;
    }
    return out;
}

// A field never holds the separators.
std::string Campo(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// Written beside, flushed to the disk (when asked), then put in place: a crash leaves the old file or
// the new one.
bool GravarArquivo(const std::filesystem::path& arquivo, const std::string& conteudo, bool sincronizar) {
    const std::string temporario = arquivo.string() + ".novo";
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t escrito = 0;
    while (escrito < conteudo.size()) {
        const ssize_t n = ::write(fd, conteudo.data() + escrito, conteudo.size() - escrito);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        escrito += static_cast<std::size_t>(n);
    }
    const bool ok = !sincronizar || ::fdatasync(fd) == 0;
    ::close(fd);
    // The folder is not synced: after a power cut the rename may be lost, leaving the state before it.
    return ok && ::rename(temporario.c_str(), arquivo.c_str()) == 0;
}

// One line at the end of a file written by GravarArquivo, not flushed.
bool AcrescentarArquivo(const std::filesystem::path& arquivo, const std::string& linha) {
    // Without O_CREAT the file must already exist. A short write counts as a failure, and the
    // caller then rewrites the whole file.
    const int fd = ::open(arquivo.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, linha.data(), linha.size()) == static_cast<ssize_t>(linha.size());
    ::close(fd);
    return ok;
}

// Gives the five fields that Abrir expects of a "pedido" line; Entregue and Gravar both use it, so
// appended lines and rewritten ones read the same.
std::string LinhaPedido(int pedido, const TicketsDevidos::Pedido& p) {
    return "pedido\t" + std::to_string(pedido) + '\t' + std::to_string(p.primeira) + '\t' +
           std::to_string(p.ultima) + '\t' + std::to_string(p.naFila) + '\n';
}

}  // namespace

TicketsDevidos& TicketsDevidos::Instance() {
    static TicketsDevidos instancia;
    return instancia;
}

TicketsDevidos::Segundos TicketsDevidos::Agora() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The state is cleared before the file is read, so a missing file, a wrong header or an empty path
// leaves nothing owed. gravado_ stays false until Gravar succeeds, so the first Entregue rewrites
// the whole file instead of appending to a file from another run.
void TicketsDevidos::Abrir(const std::filesystem::path& arquivo, const std::string& banco) {
    std::lock_guard lock(mutex_);
    arquivo_ = arquivo;
    banco_ = banco;
    pedidos_.clear();
    trabalhos_.clear();
    proxima_ = 1;
    gravado_ = false;
    if (arquivo_.empty()) return;
    std::ifstream in(arquivo_);
    std::string linha;
    if (!in || !std::getline(in, linha) || linha != kCabecalho) return;
    bool nosso = false;
    while (std::getline(in, linha)) {
        const auto c = Campos(linha);
        // A "banco" line switches reading on or off. Lines before any "banco" line, and those
        // under another database's line, are skipped.
        if (c[0] == "banco" && c.size() == 2) nosso = c[1] == banco;
        if (!nosso) continue;
        if (c[0] == "pedido" && c.size() == 5) {
            int pedido = 0;
            Pedido p;
            if (Numero(c[1], pedido) && Numero(c[2], p.primeira) && Numero(c[3], p.ultima))
                pedidos_[pedido] = p;  // hand-overs of the last run are owed like the rest
        } else if (c[0] == "trabalho" && c.size() == 12) {
            Trabalho t;
            if (!Numero(c[1], t.chave) || !Numero(c[2], t.empresa) || !Numero(c[3], t.pedido) ||
                !Numero(c[4], t.setor) || !Numero(c[5], t.sequencia) || !Numero(c[6], t.id) ||
                !Numero(c[7], t.enviado))
                continue;
            t.itens = Itens(c[8]);
            t.agrupado = c[9] == "S";
            t.impressora = c[10];
            t.titulo = c[11];
            // New keys from Enviando continue after the largest key loaded: loaded keys 4 and 9
            // make the next key 10.
            proxima_ = std::max(proxima_, t.chave + 1);
            trabalhos_[t.chave] = std::move(t);
        }
    }
}

void TicketsDevidos::AbrirDoServidor() {
    const Settings s = SettingsStore::Instance().Snapshot();
    // The database is identified by host, port and name joined with "|". The same file name in the
    // same folder under another database reads as empty.
    Abrir(ExecutableDir() / kArquivo, s.edt_host + "|" + s.edt_porta + "|" + s.edt_banco);
}

// An empty path makes every later Gravar do nothing until Abrir is called again. proxima_ is left
// as it was.
void TicketsDevidos::Fechar() {
    std::lock_guard lock(mutex_);
    arquivo_.clear();
    gravado_ = false;
    pedidos_.clear();
    trabalhos_.clear();
}

void TicketsDevidos::Entregue(int pedido) {
    std::lock_guard lock(mutex_);
    const auto agora = Agora();
    // A new order starts with first and last set to now and a count of 0, which the increment
    // below makes 1.
    auto [it, novo] = pedidos_.try_emplace(pedido, Pedido{agora, agora, 0});
    it->second.ultima = agora;
    ++it->second.naFila;
    // The hand-over comes from the order writer, once per order drained: one line appended to the file
    // instead of the whole file rewritten (a later line of an order replaces its earlier ones when read),
    // and not flushed to the disk here (a killed process loses nothing; the print thread's next write
    // flushes and compacts).
    if (!gravado_ || !AcrescentarArquivo(arquivo_, LinhaPedido(pedido, it->second))) Gravar(false);
}

// Only memory changes here, and the count never goes below 0; the file catches up at the next
// Gravar.
void TicketsDevidos::Iniciado(int pedido) {
    std::lock_guard lock(mutex_);
    auto it = pedidos_.find(pedido);
    if (it != pedidos_.end() && it->second.naFila > 0) --it->second.naFila;
}

void TicketsDevidos::Falhou(int pedido) {
    std::lock_guard lock(mutex_);
    const auto agora = Agora();
    auto [it, novo] = pedidos_.try_emplace(pedido, Pedido{agora, agora, 0});
    // Repeated failures of one order within the same second cause a single rewrite; a new order is
    // always written.
    if (!novo && it->second.ultima == agora) return;
    it->second.ultima = agora;
    Gravar();
}

void TicketsDevidos::Quitado(int pedido) {
    std::lock_guard lock(mutex_);
    auto it = pedidos_.find(pedido);
    // An order stays owed while hand-overs are still queued or any job of it remains.
    if (it == pedidos_.end() || it->second.naFila > 0) return;
    for (const auto& [chave, t] : trabalhos_)
        if (t.pedido == pedido) return;
    pedidos_.erase(it);
    Gravar();
}

// Unlike Quitado, this drops the order and all its jobs whatever is still queued or sent.
void TicketsDevidos::Esquecer(int pedido) {
    std::lock_guard lock(mutex_);
    pedidos_.erase(pedido);
    std::erase_if(trabalhos_, [&](const auto& par) { return par.second.pedido == pedido; });
    Gravar();
}

std::int64_t TicketsDevidos::Enviando(Trabalho trabalho) {
    std::lock_guard lock(mutex_);
    // The job is recorded with its key and send time in the file before the key is returned to the
    // caller.
    trabalho.chave = proxima_++;
    trabalho.enviado = Agora();
    const auto chave = trabalho.chave;
    trabalhos_[chave] = std::move(trabalho);
    Gravar();
    return chave;
}

void TicketsDevidos::Aceito(std::int64_t chave, int id) {
    std::lock_guard lock(mutex_);
    auto it = trabalhos_.find(chave);
    // An unknown key or an unchanged id causes no rewrite.
    if (it == trabalhos_.end() || it->second.id == id) return;
    it->second.id = id;
    // Not flushed: a job whose id is lost is found again by its printer, title and time.
    Gravar(false);
}

void TicketsDevidos::Terminado(std::int64_t chave) {
    std::lock_guard lock(mutex_);
    // The file is rewritten only when a job was actually removed.
    if (trabalhos_.erase(chave)) Gravar();
}

std::map<int, TicketsDevidos::Pedido> TicketsDevidos::Pedidos() const {
    std::lock_guard lock(mutex_);
    return pedidos_;
}

// A copy in key order, which is the order the jobs were sent.
std::vector<TicketsDevidos::Trabalho> TicketsDevidos::Trabalhos() const {
    std::lock_guard lock(mutex_);
    std::vector<Trabalho> out;
    for (const auto& [chave, t] : trabalhos_) out.push_back(t);
    return out;
}

// Callers already hold mutex_. The file is rebuilt from memory alone, which also drops the
// appended "pedido" lines that the map has replaced.
void TicketsDevidos::Gravar(bool sincronizar) {
    if (arquivo_.empty()) return;
    std::ostringstream out;
    out << kCabecalho << '\n' << "banco\t" << Campo(banco_) << '\n';
    for (const auto& [pedido, p] : pedidos_) out << LinhaPedido(pedido, p);
    for (const auto& [chave, t] : trabalhos_) {
        std::string itens;
        for (int i : t.itens) itens += (itens.empty() ? "" : ",") + std::to_string(i);
        out << "trabalho\t" << chave << '\t' << t.empresa << '\t' << t.pedido << '\t' << t.setor << '\t'
            << t.sequencia << '\t' << t.id << '\t' << t.enviado << '\t' << itens << '\t'
            << (t.agrupado ? "S" : "N") << '\t' << Campo(t.impressora) << '\t' << Campo(t.titulo) << '\n';
    }
    // A failed write leaves gravado_ false, so the next Entregue rewrites the whole file instead
    // of appending to it.
    gravado_ = GravarArquivo(arquivo_, out.str(), sincronizar);
    if (!gravado_)
        LogMemo("Não foi possível gravar " + arquivo_.string() +
                ": os tickets devidos não sobrevivem a uma queda");
}

}  // namespace sc
