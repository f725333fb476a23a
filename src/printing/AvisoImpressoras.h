#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace sc {

// The operator's standing notice of the printers that fail now: one line per printer with the count
// of its tickets waiting and the printer system's latest reason. A printer leaves it when its tickets
// have printed (or their orders closed), and the notice comes down when no printer is left.
class AvisoImpressoras {
public:
    static AvisoImpressoras& Instance();

    // `ticket` names one ticket of the order (its printing and items) on `impressora`.
    void Falhou(const std::string& impressora, int pedido, const std::string& ticket,
                const std::string& motivo);
    void Saiu(const std::string& impressora, int pedido, const std::string& ticket);
    // The order's tickets wait no more (the order closed, or is too old to print).
    void Esquecer(int pedido);
    void Limpar();

    // The notice's text: empty when every printer prints.
    std::string Texto() const;

private:
    void Publicar(std::unique_lock<std::mutex>& lock);

    struct Impressora {
        std::set<std::pair<int, std::string>> tickets;
        std::string motivo;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Impressora> impressoras_;
    std::mutex publicarMutex_;
    std::string publicado_;  // under publicarMutex_
};

}  // namespace sc
