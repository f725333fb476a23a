/*
 * Keeps failure counts per address and per trimmed login in two bounded tables, plus a table of
 * address and login pairs that recently succeeded. Tentar decides under the mutex whether a try
 * must wait, marks it as under way, runs the check outside the lock, then settles the counts in a
 * closing step. Espera and ContarFalha apply the wait and backoff rules. De finds, resets or
 * evicts entries. The operator's line is built under the lock but sent after releasing it.
 */
#include "http/Tentativas.h"

#include <algorithm>
#include <iterator>

#include "util/Trim.h"

namespace sc::http {

namespace {

using Instante = std::chrono::steady_clock::time_point;

// A login as the operator's line shows it: printable, at most 40 bytes.
std::string ParaOLog(const std::string& texto) {
    std::string out;
    for (const char c : texto) {
        // A 40-byte login goes out whole; from the 41st byte on, the line is cut to 40 bytes plus
        // "...".
        if (out.size() >= 40) return out + "...";
        const auto b = static_cast<unsigned char>(c);
        out += b < 0x20 || b == 0x7F ? '?' : c;
    }
    return out;
}

template <typename Mapa, typename Velho>
void Podar(Mapa& mapa, Velho velho) {
    // Erase returns the next iterator, so erasing while walking stays valid.
    for (auto it = mapa.begin(); it != mapa.end();) it = velho(it->second) ? mapa.erase(it) : std::next(it);
}

}  // namespace

Tentativas::Tentativas(std::string oQue, bool paralelasLivres)
    : oQue_(std::move(oQue)), paralelasLivres_(paralelasLivres) {}

Tentativas::Instante Tentativas::Agora() const {
    return relogio_ ? relogio_() : std::chrono::steady_clock::now();
}

Tentativas::Contagem& Tentativas::Tabela::De(const std::string& chave, Instante agora) {
    auto esquecida = [&](const Contagem& c) { return c.emCurso == 0 && agora - c.ultimaFalha > kEsquecer; };
    auto it = chaves.find(chave);
    if (it == chaves.end()) {
        // A full table first drops forgotten entries. If it is still full, the entry with the
        // oldest last failure among those with no check under way goes. If every entry has a check
        // under way, nothing is dropped and the new key is added past the cap.
        if (chaves.size() >= kMaximoChaves) {
            Podar(chaves, esquecida);
            if (chaves.size() >= kMaximoChaves) {
                auto velha = chaves.end();
                for (auto i = chaves.begin(); i != chaves.end(); ++i)
                    if (i->second.emCurso == 0 &&
                        (velha == chaves.end() || i->second.ultimaFalha < velha->second.ultimaFalha))
                        velha = i;
                if (velha != chaves.end()) chaves.erase(velha);
            }
        }
        // Inserts a zeroed count for a new key.
        return chaves[chave];
    }
    // A stale burst is wiped whole, including avisada, so the next burst on this key warns the
    // operator again.
    if (it->second.falhas > 0 && esquecida(it->second)) it->second = Contagem{};
    return it->second;
}

std::optional<std::chrono::seconds> Tentativas::Espera(const Contagem& c, Instante agora) const {
    if (c.falhas == 0 && paralelasLivres_) return std::nullopt;
    // Time left is rounded up with a floor of one second: 1.2 s left gives 2 s, 0.3 s gives 1 s.
    if (agora < c.liberadaEm)
        return std::max(std::chrono::ceil<std::chrono::seconds>(c.liberadaEm - agora),
                        std::chrono::seconds(1));
    // Tries already under way count as failures until they are answered; past the free failures, one
    // at a time.
    if (c.falhas + c.emCurso < kLivres || c.emCurso == 0) return std::nullopt;
    return std::chrono::seconds(1);
}

bool Tentativas::ContarFalha(Contagem& c, Instante agora) const {
    ++c.falhas;
    c.ultimaFalha = agora;
    // With kLivres 5, failures 1 to 4 cost nothing. Failure 5 waits 1 s, 6 waits 2 s, 7 waits 4 s,
    // 8 waits 8 s, 9 waits 16 s. At failure 10 the loop doubles 16 to 32 and stops, and the cap
    // gives 30 s.
    if (c.falhas < kLivres) return false;
    auto espera = kPrimeiraEspera;
    for (int i = kLivres; i < c.falhas && espera < kMaiorEspera; ++i) espera *= 2;
    c.liberadaEm = agora + std::min(espera, kMaiorEspera);
    // Only the first penalty of a burst warns; avisada is cleared only when De resets the count.
    if (c.avisada) return false;
    c.avisada = true;
    return true;
}

bool Tentativas::Conhecido(const std::string& par, Instante agora) const {
    const auto it = conhecidos_.find(par);
    return it != conhecidos_.end() && agora - it->second <= kConhecido;
}

std::optional<std::chrono::seconds> Tentativas::Tentar(const std::string& endereco, const std::string& login,
                                                       const std::function<bool()>& conferir) {
    // The engine compares a login without its trailing spaces: "ana " is "ana".
    const std::string chaveLogin(TrimRight(login, IsSpace));
    // The newline joins address and login into one key for the success table.
    const std::string par = endereco + '\n' + chaveLogin;
    bool sujeitoAoLogin = false;
    {
        std::lock_guard lock(mutex_);
        const Instante agora = Agora();
        Contagem& porEndereco = porEndereco_.De(endereco, agora);
        // The address is judged first; a held-back address never touches the login table.
        if (auto espera = Espera(porEndereco, agora)) return espera;
        // A recently successful pair skips the login table entirely, so it neither waits on that
        // login's failures nor adds to them.
        sujeitoAoLogin = !Conhecido(par, agora);
        if (sujeitoAoLogin) {
            Contagem& porLogin = porLogin_.De(chaveLogin, agora);
            if (auto espera = Espera(porLogin, agora)) return espera;
            ++porLogin.emCurso;
        }
        // The under-way marks are set before the lock is released, so concurrent tries see them in
        // Espera.
        ++porEndereco.emCurso;
    }

    // The entries are found again by key: another key's arrival may have moved them meanwhile.
    auto terminar = [&](std::optional<bool> certo) {
        std::string linha;
        Aviso aviso;
        {
            std::lock_guard lock(mutex_);
            const Instante agora = Agora();
            auto a = porEndereco_.chaves.find(endereco);
            auto l = sujeitoAoLogin ? porLogin_.chaves.find(chaveLogin) : porLogin_.chaves.end();
            if (a != porEndereco_.chaves.end()) --a->second.emCurso;
            if (l != porLogin_.chaves.end()) --l->second.emCurso;
            // A check that threw only releases its marks and counts nothing.
            if (!certo) return;
            if (*certo) {
                // When the success table is full and this pair is new, expired pairs are pruned;
                // if none expired, this success goes unrecorded.
                if (conhecidos_.size() >= kMaximoChaves && !conhecidos_.contains(par))
                    Podar(conhecidos_, [&](Instante quando) { return agora - quando > kConhecido; });
                if (conhecidos_.size() < kMaximoChaves) conhecidos_[par] = agora;
                // A success clears the login's failures when no other check on it is running; the
                // address's count is left as it is.
                if (l != porLogin_.chaves.end() && l->second.emCurso == 0) porLogin_.chaves.erase(l);
                return;
            }
            const bool doEndereco = a != porEndereco_.chaves.end() && ContarFalha(a->second, agora);
            const bool doLogin = l != porLogin_.chaves.end() && ContarFalha(l->second, agora);
            aviso = aviso_;
            if ((doEndereco || doLogin) && aviso)
                linha = "Tentativas erradas de " + oQue_ + " em excesso: endereço " + endereco +
                        ", login \"" + ParaOLog(chaveLogin) + "\" (" + std::to_string(kLivres) +
                        " falhas); as próximas tentativas esperam de " +
                        std::to_string(kPrimeiraEspera.count()) + " a " +
                        std::to_string(kMaiorEspera.count()) + " s";
        }
        // The callback runs after the lock is released, so it may call back into this object.
        if (!linha.empty()) aviso(linha);
    };
    bool certo = false;
    try {
        // The check runs without the lock, so a slow check does not block other keys.
        certo = conferir();
    } catch (...) {
        terminar(std::nullopt);
        throw;
    }
    terminar(certo);
    // A checked try reports nothing here, whether it passed or failed; only a wait is returned.
    return std::nullopt;
}

void Tentativas::SetAviso(Aviso aviso) {
    std::lock_guard lock(mutex_);
    aviso_ = std::move(aviso);
}

void Tentativas::SetRelogio(Relogio relogio) {
    std::lock_guard lock(mutex_);
    relogio_ = std::move(relogio);
}

void Tentativas::Limpar() {
    std::lock_guard lock(mutex_);
    porEndereco_.chaves.clear();
    porLogin_.chaves.clear();
    conhecidos_.clear();
}

Tentativas& TentativasDaSenha() {
    // Its parallel checks run free until an address fails.
    static Tentativas tentativas("senha do servidor HTTP", true);
    return tentativas;
}

Tentativas& TentativasDeLogin() {
    static Tentativas tentativas("login de vendedor", false);
    return tentativas;
}

}  // namespace sc::http
