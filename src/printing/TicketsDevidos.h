#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace sc {

// What the server owes the kitchen and the bar, kept where it survives a crash: a small file of the
// server's own in its data folder (beside Conf.ini), rewritten whole (temporary file, sync, rename) at
// every change, so that a kill at any moment leaves the last state or the one before it.
//
// - An order is owed from the moment it is handed to the print thread until a run of it leaves nothing
//   on its way and nothing failed. The next start prints the owed orders' waiting items through the
//   retry path; an order owed by no one (items left "N" by another program) is not printed.
// - A sector ticket's job is written down before it goes to the printer system (printer, title, time)
//   and given its job id once accepted, and struck out after its end is known and its items marked.
//   The next start asks the printer system about each: completed marks the items, failed or gone
//   prints them again, still moving is watched to its end.
//
// The file names the database it belongs to; a server pointed at another database starts afresh.
class TicketsDevidos {
public:
    using Segundos = std::int64_t;  // wall clock, seconds since the epoch

    struct Pedido {
        Segundos primeira = 0;  // first owed: orders are resumed oldest first
        Segundos ultima = 0;    // last handed over or failed: the age bound counts from here
        int naFila = 0;         // hand-overs whose run has not started yet
    };
    struct Trabalho {
        std::int64_t chave = 0;  // this file's own number for it
        int empresa = 0, pedido = 0, setor = 0, sequencia = 0;
        std::vector<int> itens;
        bool agrupado = false;  // one ticket for all of its items
        std::string impressora, titulo;
        int id = 0;  // the printer system's job id, 0 until accepted
        Segundos enviado = 0;
    };

    static constexpr const char* kArquivo = "ImpressoesPendentes.txt";

    static TicketsDevidos& Instance();

    // Reads the file (path empty: kept in memory only) for the database `banco`.
    void Abrir(const std::filesystem::path& arquivo, const std::string& banco);
    // The server's own: kArquivo in the data folder, for the database the settings name.
    void AbrirDoServidor();
    // Back to nothing, in memory only (tests, between databases).
    void Fechar();

    void Entregue(int pedido);
    void Iniciado(int pedido);
    void Falhou(int pedido);
    // The order owes nothing now: forgotten unless a hand-over or a job of it is still pending.
    void Quitado(int pedido);
    // Forgotten whatever remains (an order no longer open, or too old to print at a start).
    void Esquecer(int pedido);

    std::int64_t Enviando(Trabalho trabalho);
    void Aceito(std::int64_t chave, int id);
    void Terminado(std::int64_t chave);

    std::map<int, Pedido> Pedidos() const;
    std::vector<Trabalho> Trabalhos() const;

    static Segundos Agora();

private:
    void Gravar(bool sincronizar = true);

    mutable std::mutex mutex_;
    std::filesystem::path arquivo_;
    std::string banco_;
    std::map<int, Pedido> pedidos_;
    std::map<std::int64_t, Trabalho> trabalhos_;
    std::int64_t proxima_ = 1;
    bool gravado_ = false;  // the file holds this run's last whole state: hand-overs may be appended
};

}  // namespace sc
