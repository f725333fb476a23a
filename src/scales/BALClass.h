#pragma once

#include <string>

namespace sc {

class TBAL;
class TDevice;

// The base scale model: the ENQ weight request, the generic field-window parse and the direct read
// path. Each scale model derives from it and overrides only its request and its parse (and, for a few,
// the direct read). A model object belongs to one TBAL and uses that component's device port.
class TBALClass {
public:
    // The owner must be a TBAL: the model writes through its device port (whose serial settings it
    // resets to the defaults).
    explicit TBALClass(TBAL* owner);
    virtual ~TBALClass();
    TBALClass(const TBALClass&) = delete;
    TBALClass& operator=(const TBALClass&) = delete;

    const std::string& ModeloStr() const { return fpModeloStr; }
    bool Ativo() const { return fpAtivo; }
    void SetAtivo(bool on) { on ? Ativar() : Desativar(); }
    const std::string& ArqLOG() const { return fpArqLOG; }
    void SetArqLOG(const std::string& file) { fpArqLOG = file; }
    int PosIni() const { return fpPosIni; }
    void SetPosIni(int p) { fpPosIni = p; }
    int PosFim() const { return fpPosFim; }
    void SetPosFim(int n) { fpPosFim = n; }
    const std::string& UltimaResposta() const { return fpUltimaResposta; }
    double UltimoPesoLido() const { return fpUltimoPesoLido; }

    // Direct read path: waits for a weight other than "unstable", asking again when told to.
    virtual double AguardarRespostaPeso(int MillisecTimeOut, bool ReenviarSolicitarPeso);
    virtual void Ativar();
    virtual void Desativar();
    // Writes the model's weight request to the device port.
    virtual void SolicitarPeso();
    virtual void LeSerial(int MillisecTimeOut);
    virtual double LePeso(int MillisecTimeOut);
    // The weight in kg or a weight code of one reply. Never throws, never reads outside the reply.
    virtual double InterpretarRepostaPeso(const std::string& aResposta);

    // Appends a line (with control bytes in their bracketed names when `traduz`) to ArqLOG.
    void GravaLog(const std::string& line, bool traduz) const;

protected:
    // Logs " - hh:nn:ss:zzz TX -> request", optionally discards pending input, writes the request.
    void EnviarPedido(const std::string& pedido, bool descartarEntrada = true);
    void LogRX(const std::string& resposta) const;
    // "              UltimoPesoLido: <weight>" followed by `resto`.
    void LogResultado(const std::string& resto) const;
    // Text after the weight in the base result line.
    virtual std::string ResultadoSufixo() const;
    // Reads one reply up to `terminator` (empty: one burst) into UltimaResposta and logs it.
    std::string LerResposta(int MillisecTimeOut, const std::string& terminator = {});
    // Readings up to CR, each parsed; the last one counts when the last `iguais` agree, else -1.
    void LeiturasConcordantes(int MillisecTimeOut, int leituras, int iguais);
    static std::string Hora();
    static void Pausa(int ms);

    TDevice* fpDevice = nullptr;
    bool fpAtivo = false;
    std::string fpModeloStr = "Generica";
    double fpUltimoPesoLido = 0;
    std::string fpUltimaResposta;
    std::string fpArqLOG;
    int fpPosIni = 0;
    int fpPosFim = 0;
};

}  // namespace sc
