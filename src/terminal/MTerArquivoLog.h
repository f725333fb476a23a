#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sc {

// Appends the terminal log's lines to their files on a thread of its own, in the order they were
// given, so a slow disk never holds the main thread (and with it every terminal). The thread takes
// the lines in batches, every kIntervalo or once kLote bytes wait: waking it for each line would cost
// the main thread a system call and a context switch per line. Lines waiting beyond a cap are dropped
// and counted; the next line written says how many.
//
// A file is created readable by the server's user only (0600): it holds what the waiters type. When
// a line would take it past `maxBytes` it is rotated: "<name>.1" is the newest old file, and at most
// `antigos` old files are kept, so a log and its old files never hold more than (antigos + 1) x
// maxBytes.
class TArquivoLog {
public:
    static constexpr std::size_t kMaxPendente = 16 * 1024 * 1024;  // bytes waiting to be written
    static constexpr std::chrono::milliseconds kIntervalo{50};
    static constexpr std::size_t kLote = 256 * 1024;
    struct Limites {
        std::size_t maxBytes = 10 * 1024 * 1024;  // one file
        int antigos = 3;                          // old files kept
    };

    TArquivoLog() = default;
    explicit TArquivoLog(Limites limites) : limites_(limites) {}
    // Writes what is still waiting, then stops.
    ~TArquivoLog();
    TArquivoLog(const TArquivoLog&) = delete;
    TArquivoLog& operator=(const TArquivoLog&) = delete;

    const Limites& LimitesArquivo() const { return limites_; }

    // Queues texto for the end of the file caminho (an absolute path). Errors while writing are ignored.
    void Gravar(std::string caminho, std::string texto);
    // Returns once everything queued so far is in its file.
    void Descarregar();

private:
    struct Item {
        std::string caminho;
        std::string texto;
    };
    void Escrever();
    void EscreverLote(const std::deque<Item>& lote);

    const Limites limites_;
    std::mutex mutex_;
    std::condition_variable temItens_;
    std::condition_variable vazio_;
    std::deque<Item> fila_;
    std::size_t pendente_ = 0;
    std::size_t descartadas_ = 0;
    bool escrevendo_ = false;
    bool parar_ = false;
    int pressa_ = 0;  // callers waiting for the file: written without the interval
    std::thread thread_;
};

// At most `kLinhasPorSegundo` log lines per terminal in each second: a terminal that floods keys or
// garbage cannot fill the disk. Lines over the limit are counted, and the count is told once its
// second is over. Main thread only.
class TLimiteLinhas {
public:
    using Relogio = std::chrono::steady_clock;
    static constexpr std::size_t kLinhasPorSegundo = 200;

    struct Decisao {
        bool gravar = true;
        std::size_t omitidas = 0;  // lines left out in this terminal's second just over: told first
    };
    Decisao Avaliar(const std::string& terminal, Relogio::time_point agora);
    // The terminals whose counting second is over with lines left out, with how many; every second
    // that is over is forgotten.
    std::vector<std::pair<std::string, std::size_t>> Omitidas(Relogio::time_point agora);
    bool Vazio() const { return janelas_.empty(); }

private:
    struct Janela {
        Relogio::time_point inicio;
        std::size_t linhas = 0;
        std::size_t omitidas = 0;
    };
    std::map<std::string, Janela> janelas_;
};

}  // namespace sc
