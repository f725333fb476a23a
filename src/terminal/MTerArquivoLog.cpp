#include "terminal/MTerArquivoLog.h"

#include <cstdio>
#include <vector>

namespace sc {

TArquivoLog::~TArquivoLog() {
    {
        std::lock_guard l(fMutex);
        fParar = true;
    }
    fTemItens.notify_all();
    if (fThread.joinable()) fThread.join();
}

void TArquivoLog::Gravar(std::string caminho, std::string texto) {
    {
        std::lock_guard l(fMutex);
        if (fPendente + texto.size() > kMaxPendente) {
            ++fDescartadas;
            return;
        }
        if (fDescartadas > 0) {
            const std::string aviso =
                " -- " + std::to_string(fDescartadas) + " linhas do log descartadas: disco lento demais\r\n";
            fPendente += aviso.size();
            fFila.push_back({caminho, aviso});
            fDescartadas = 0;
        }
        fPendente += texto.size();
        fFila.push_back({std::move(caminho), std::move(texto)});
        if (!fThread.joinable()) fThread = std::thread([this] { Escrever(); });
    }
    fTemItens.notify_one();
}

void TArquivoLog::Descarregar() {
    std::unique_lock l(fMutex);
    fVazio.wait(l, [this] { return fFila.empty() && !fEscrevendo; });
}

void TArquivoLog::Escrever() {
    std::unique_lock l(fMutex);
    for (;;) {
        fTemItens.wait(l, [this] { return fParar || !fFila.empty(); });
        if (fFila.empty()) {
            if (fParar) return;
            continue;
        }
        std::deque<Item> lote;
        lote.swap(fFila);
        fEscrevendo = true;
        l.unlock();
        // Consecutive lines for one file go out with one open.
        std::size_t escritos = 0;
        for (std::size_t i = 0; i < lote.size();) {
            std::size_t j = i;
            std::FILE* f = std::fopen(lote[i].caminho.c_str(), "ab");
            for (; j < lote.size() && lote[j].caminho == lote[i].caminho; ++j) {
                if (f) std::fwrite(lote[j].texto.data(), 1, lote[j].texto.size(), f);
                escritos += lote[j].texto.size();
            }
            if (f) std::fclose(f);
            i = j;
        }
        l.lock();
        fPendente -= escritos;
        fEscrevendo = false;
        if (fFila.empty()) fVazio.notify_all();
    }
}

}  // namespace sc
