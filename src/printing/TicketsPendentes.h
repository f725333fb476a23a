#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sc {

// Orders whose sector tickets did not go out, and when the print thread tries them again: 15 s after
// the first failure, then a minute after each failed attempt, for as long as the order is open. An
// order is handed out once per attempt (oldest failure first) and comes back only when that attempt
// failed, so two attempts for one order never run at once.
class ReimpressaoSetor {
public:
    using Relogio = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kPrimeira{15};
    static constexpr std::chrono::seconds kSeguintes{60};

    static ReimpressaoSetor& Instance();

    // The waits before the first attempt and between attempts (tests shorten them).
    void SetIntervalos(std::chrono::milliseconds primeira, std::chrono::milliseconds seguintes);

    // A ticket of the order did not go out.
    void Falhou(int pedido);
    // The order's attempt printed part of its waiting tickets: the rest is due at once.
    void Continuar(int pedido);
    // An order a former run of the server owed, since `desde` ago: due at once, in its turn among the
    // others by the age of its debt.
    void Retomar(int pedido, std::chrono::seconds desde);
    // Nothing of the order waits any more (printed, or the order closed).
    void Resolvido(int pedido);
    // Orders due now, oldest failure first; each is then in its attempt until Falhou or Resolvido.
    std::vector<int> Vencidos(Relogio::time_point agora = Relogio::now());
    // When the next order falls due, if any waits.
    std::optional<Relogio::time_point> Proximo() const;
    bool Aguardando(int pedido) const;
    // Told whenever the schedule changes (the print thread's wake-up).
    void AoMudar(std::function<void()> aviso);
    // Forgets everything (tests).
    void Limpar();

private:
    struct Pendente {
        Relogio::time_point primeiraFalha;
        std::optional<Relogio::time_point> vence;  // none: in an attempt, or waiting on its jobs
        bool tentado = false;
    };
    void Avisar();

    mutable std::mutex mutex_;
    std::map<int, Pendente> pedidos_;
    std::chrono::milliseconds primeira_{kPrimeira}, seguintes_{kSeguintes};
    std::function<void()> aviso_;
};

}  // namespace sc
