#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace sc::http {

// Failed logins counted per client address and per login, to make guessing slow without locking a
// real user out. Each key has kLivres failures free; every further failure makes the next try wait
// 1 s, then 2, 4, 8, 16 and at most 30 s. A try that comes before its wait is over is answered as a
// failure at once, without checking anything (so no worker is held and a guess teaches nothing). A key
// forgets its failures 15 minutes after the last one. The per-login count catches a guess spread over
// many addresses; it holds back only addresses that have not logged in with that login lately (24 h),
// so a guesser cannot keep a waiter's own phone out. One line for the operator when a burst begins.
class Tentativas {
public:
    using Relogio = std::function<std::chrono::steady_clock::time_point()>;
    using Aviso = std::function<void(const std::string&)>;

    static constexpr int kLivres = 5;
    static constexpr std::chrono::seconds kPrimeiraEspera{1};
    static constexpr std::chrono::seconds kMaiorEspera{30};
    static constexpr std::chrono::minutes kEsquecer{15};
    static constexpr std::chrono::hours kConhecido{24};
    // Keys kept at most per table; beyond it the stalest are dropped (a flood of made-up logins).
    static constexpr std::size_t kMaximoChaves = 4096;

    // `oQue` names what is guessed in the operator's line ("login de vendedor"). With `paralelasLivres`
    // an address without failures may have any number of checks under way (every request of an app
    // checks the password); otherwise at most kLivres at a time, so a burst of parallel guesses counts
    // like a sequence of them.
    Tentativas(std::string oQue, bool paralelasLivres);

    // Checks one try through `conferir` (true: right) unless the address or the login must still
    // wait; returns how long it must wait, or nothing when the try was checked. A failure that
    // `conferir` raises counts for nothing and goes on to the caller.
    std::optional<std::chrono::seconds> Tentar(const std::string& endereco, const std::string& login,
                                               const std::function<bool()>& conferir);

    void SetAviso(Aviso aviso);        // where the burst lines go (the operator's log)
    void SetRelogio(Relogio relogio);  // tests: a clock they move; empty: the steady clock
    void Limpar();                     // tests: forgets everything

private:
    using Instante = std::chrono::steady_clock::time_point;
    struct Contagem {
        int falhas = 0;
        Instante ultimaFalha{};
        Instante liberadaEm{};  // no check before this
        int emCurso = 0;        // checks under way; past the free failures, one at a time
        bool avisada = false;   // the burst's line is written
    };
    struct Tabela {
        std::unordered_map<std::string, Contagem> chaves;
        Contagem& De(const std::string& chave, Instante agora);
    };

    Instante Agora() const;
    std::optional<std::chrono::seconds> Espera(const Contagem& c, Instante agora) const;
    // Counts one failure; true when it starts the key's penalty for the first time in its burst.
    bool ContarFalha(Contagem& c, Instante agora) const;
    bool Conhecido(const std::string& par, Instante agora) const;

    const std::string oQue_;
    const bool paralelasLivres_;
    mutable std::mutex mutex_;  // guards everything below
    Tabela porEndereco_;
    Tabela porLogin_;
    std::unordered_map<std::string, Instante> conhecidos_;  // address + login that logged in
    Relogio relogio_;
    Aviso aviso_;
};

// The HTTP basic password of every request, and the sellers' logins (ValidarLogin).
Tentativas& TentativasDaSenha();
Tentativas& TentativasDeLogin();

}  // namespace sc::http
