#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace sc {

// Appends the terminal log's lines to their files on a thread of its own, in the order they were
// given, so a slow disk never holds the main thread (and with it every terminal). Lines waiting beyond
// a cap are dropped and counted; the next line written says how many.
class TArquivoLog {
public:
    static constexpr std::size_t kMaxPendente = 16 * 1024 * 1024;  // bytes waiting to be written

    TArquivoLog() = default;
    // Writes what is still waiting, then stops.
    ~TArquivoLog();
    TArquivoLog(const TArquivoLog&) = delete;
    TArquivoLog& operator=(const TArquivoLog&) = delete;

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

    std::mutex fMutex;
    std::condition_variable fTemItens;
    std::condition_variable fVazio;
    std::deque<Item> fFila;
    std::size_t fPendente = 0;
    std::size_t fDescartadas = 0;
    bool fEscrevendo = false;
    bool fParar = false;
    std::thread fThread;
};

}  // namespace sc
