#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sc {

// The item queue's print pass on a thread of its own, so that rendering an order's sector tickets
// never holds the main thread: orders are printed one at a time, in the order they were handed in,
// each followed by its "Imprimindo Itens da ..." log lines. Handing the same order in twice is
// harmless: the second run finds only the items the first did not print.
//
// The same thread tries again the orders whose tickets did not go out (ReimpressaoSetor says which
// and when), between the orders handed in, for as long as the order is open.
//
// What it owes survives the process (TicketsDevidos, in the data folder): at start the thread first
// learns the end of the jobs the last run left with the printer system, then prints the orders the
// last run still owed, oldest first, through the same retries. An order owed for longer than
// kValidadeDosDevidos is not printed at a start: its guests were served another way long ago, and a
// restart in the evening must not bring back the lunch's tickets.
class FilaImpressao {
public:
    using Imprimir = std::function<void(int pedido)>;
    static constexpr std::chrono::seconds kValidadeDosDevidos{2 * 60 * 60};

    explicit FilaImpressao(Imprimir imprimir);
    // Lets the order in progress finish its tickets and stops; orders still waiting stay owed and are
    // printed at the next start.
    ~FilaImpressao();
    FilaImpressao(const FilaImpressao&) = delete;
    FilaImpressao& operator=(const FilaImpressao&) = delete;

    void SetImprimir(Imprimir imprimir);

    // `entrada` is the order id as the drain found it (used in the log line); `pedido` is its number.
    void Enfileirar(int pedido, std::string entrada);

    // Nothing waiting and nothing being printed.
    bool Ociosa() const;

private:
    struct Pedido {
        int numero;
        std::string entrada;
    };

    void Laco();
    static void ImprimirPedido(const Pedido& pedido, const Imprimir& imprimir);
    static void Reimprimir(int pedido, const Imprimir& imprimir);

    mutable std::mutex mutex_;
    std::condition_variable acordar_;
    std::deque<Pedido> pedidos_;
    std::deque<int> vencidos_;  // orders whose retry fell due, still to be tried (print thread only)
    bool ocupada_ = false;
    bool parar_ = false;
    Imprimir imprimir_;
    std::thread thread_;
};

}  // namespace sc
