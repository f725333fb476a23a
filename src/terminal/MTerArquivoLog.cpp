/*
 * Implements the log writer's thread and the per-terminal line limit. Gravar queues items under
 * mutex_ and starts the thread on first use. Escrever swaps the whole queue out, writes it
 * unlocked, subtracts the bytes from pendente_, then signals vazio_ so Descarregar can return.
 * EscreverLote opens a file once per run of items for it and rotates it through Rodar before a
 * line would pass maxBytes. TLimiteLinhas keeps one one-second window per terminal.
 */
#include "terminal/MTerArquivoLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace sc {

namespace {

// Appends to the file, created 0600 when missing (a file left by an older version is made so too);
// -1 when it cannot be opened.
int Abrir(const std::string& caminho) {
    const int fd = ::open(caminho.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    struct stat st {};
    // O_CREAT leaves an existing file's mode alone, so group and other bits are cleared here; a
    // failing fstat or fchmod still returns the descriptor.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) ::fchmod(fd, 0600);
    return fd;
}

std::size_t Tamanho(int fd) {
    struct stat st {};
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
}

void EscreverTudo(int fd, const std::string& texto) {
    std::size_t feito = 0;
    while (fd >= 0 && feito < texto.size()) {
        const ssize_t n = ::write(fd, texto.data() + feito, texto.size() - feito);
        // write may take only part of the text, so the loop resumes at the offset reached; an
        // error or zero ends it, losing the rest of the text.
        if (n <= 0) return;
        feito += static_cast<std::size_t>(n);
    }
}

// name.(antigos-1) -> name.antigos ... name -> name.1; the oldest is overwritten.
void Rodar(const std::string& caminho, int antigos) {
    if (antigos <= 0) {
        std::remove(caminho.c_str());
        return;
    }
    // Going from the highest index down keeps each rename from overwriting a file not yet moved:
    // with antigos 3, .2 becomes .3, .1 becomes .2, then the log becomes .1.
    for (int i = antigos - 1; i >= 1; --i)
        std::rename((caminho + "." + std::to_string(i)).c_str(),
                    (caminho + "." + std::to_string(i + 1)).c_str());
    std::rename(caminho.c_str(), (caminho + ".1").c_str());
}

}  // namespace

TArquivoLog::~TArquivoLog() {
    {
        std::lock_guard l(mutex_);
        parar_ = true;
    }
    temItens_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TArquivoLog::Gravar(std::string caminho, std::string texto) {
    bool acordar = false;
    {
        std::lock_guard l(mutex_);
        if (pendente_ + texto.size() > kMaxPendente) {
            ++descartadas_;
            return;
        }
        // The drop notice is queued ahead of the line that found room, for that line's path, so it
        // lands where the gap is.
        if (descartadas_ > 0) {
            const std::string aviso =
                " -- " + std::to_string(descartadas_) + " linhas do log descartadas: disco lento demais\r\n";
            pendente_ += aviso.size();
            fila_.push_back({caminho, aviso});
            descartadas_ = 0;
        }
        const std::size_t antes = pendente_;
        pendente_ += texto.size();
        fila_.push_back({std::move(caminho), std::move(texto)});
        if (!thread_.joinable()) thread_ = std::thread([this] { Escrever(); });
        // The thread is woken only when this line takes the backlog across kLote (256 KiB); below
        // that it wakes itself every kIntervalo. With 255 KiB waiting, a 2 KiB line wakes it, and
        // the next line does not.
        acordar = antes < kLote && pendente_ >= kLote;
    }
    if (acordar) temItens_.notify_one();
}

void TArquivoLog::Descarregar() {
    std::unique_lock l(mutex_);
    ++pressa_;
    temItens_.notify_one();
    // The batch is swapped out while being written, so an empty fila_ alone does not mean it is on
    // disk; escrevendo_ covers that gap.
    vazio_.wait(l, [this] { return fila_.empty() && !escrevendo_; });
    --pressa_;
}

void TArquivoLog::Escrever() {
    std::unique_lock l(mutex_);
    for (;;) {
        // After the timeout a non-empty queue is written too, so a line waits about kIntervalo at
        // most.
        temItens_.wait_for(l, kIntervalo, [this] {
            return parar_ || (!fila_.empty() && (pressa_ > 0 || pendente_ >= kLote));
        });
        if (fila_.empty()) {
            if (parar_) return;
            continue;
        }
        std::deque<Item> lote;
        lote.swap(fila_);
        escrevendo_ = true;
        l.unlock();
        EscreverLote(lote);
        std::size_t escritos = 0;
        for (const Item& i : lote) escritos += i.texto.size();
        lote.clear();
        l.lock();
        pendente_ -= escritos;
        escrevendo_ = false;
        if (fila_.empty()) vazio_.notify_all();
    }
}

void TArquivoLog::EscreverLote(const std::deque<Item>& lote) {
    // Consecutive lines for one file go out with one open.
    for (std::size_t i = 0; i < lote.size();) {
        const std::string& caminho = lote[i].caminho;
        int fd = Abrir(caminho);
        std::size_t tamanho = Tamanho(fd);
        std::size_t j = i;
        for (; j < lote.size() && lote[j].caminho == caminho; ++j) {
            const std::string& texto = lote[j].texto;
            // Only a non-empty file is rotated, so a new file always takes the line: with maxBytes
            // 10 MiB and 9.99 MiB written, a 20 KiB line rotates first.
            if (tamanho > 0 && tamanho + texto.size() > limites_.maxBytes) {
                if (fd >= 0) ::close(fd);
                Rodar(caminho, limites_.antigos);
                fd = Abrir(caminho);
                tamanho = Tamanho(fd);
            }
            // A line longer than a whole file is cut to it, so the bound holds.
            const std::size_t n = std::min(texto.size(), limites_.maxBytes);
            EscreverTudo(fd, n == texto.size() ? texto : texto.substr(0, n));
            tamanho += n;
        }
        if (fd >= 0) ::close(fd);
        i = j;
    }
}

// ---- TLimiteLinhas

TLimiteLinhas::Decisao TLimiteLinhas::Avaliar(const std::string& terminal, Relogio::time_point agora) {
    Decisao d;
    auto [it, novo] = janelas_.try_emplace(terminal);
    Janela& j = it->second;
    // A new window returns the old one's count so the caller tells it before this line.
    if (novo || agora - j.inicio >= std::chrono::seconds(1)) {
        if (!novo) d.omitidas = j.omitidas;
        j = {agora, 0, 0};
    }
    if (j.linhas < kLinhasPorSegundo) {
        ++j.linhas;
    } else {
        ++j.omitidas;
        d.gravar = false;
    }
    return d;
}

std::vector<std::pair<std::string, std::size_t>> TLimiteLinhas::Omitidas(Relogio::time_point agora) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (auto it = janelas_.begin(); it != janelas_.end();) {
        Janela& j = it->second;
        // An expired window is erased even with nothing left out, so the map does not grow with
        // silent terminals.
        if (agora - j.inicio >= std::chrono::seconds(1)) {
            if (j.omitidas > 0) out.emplace_back(it->first, j.omitidas);
            it = janelas_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}
}  // namespace sc
