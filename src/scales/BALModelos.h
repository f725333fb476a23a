#pragma once

// The scale models. Each one states its display name, its request when it is not the base ENQ, and
// where its weight field is; the shared conversion and text helpers (BALTexto.h) do the rest. A new
// model is one class here, its rules in models/, and one row in the table of BALModelos.cpp.

#include <memory>
#include <string>

#include "scales/BAL.h"
#include "scales/BALClass.h"

namespace sc {

namespace scales {
// The model object of v (the base model for balNenhum, balGenerica and values outside the enumeration).
std::unique_ptr<TBALClass> CriarModelo(TBALModelo v, TBAL* owner);
}  // namespace scales

// ---- Toledo family (models/BALToledo.cpp)

class TBALToledo : public TBALClass {
public:
    explicit TBALToledo(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
    const std::string& Protocolo() const { return fpProtocolo; }
    int Decimais() const { return fpDecimais; }

protected:
    std::string ResultadoSufixo() const override;

private:
    std::string InterpretarProtocoloA(const std::string& r, int a);
    std::string InterpretarProtocoloB(const std::string& r, int a);
    std::string InterpretarProtocoloC(const std::string& r, int a);
    std::string InterpretarProtocoloEth(const std::string& r, int a);

    std::string fpProtocolo = "Não Definido";
    int fpDecimais = 1000;
};

class TBALToledo2090 : public TBALClass {
public:
    explicit TBALToledo2090(TBAL* owner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALToledo2180 : public TBALClass {
public:
    explicit TBALToledo2180(TBAL* owner);
    void LeSerial(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// Same instrument protocol as the 2180.
class TBALToledoTi420 : public TBALToledo2180 {
public:
    explicit TBALToledoTi420(TBAL* owner);
};

class TBALToledo9091_8530_8540 : public TBALClass {
public:
    explicit TBALToledo9091_8530_8540(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALToledo2090N : public TBALClass {
public:
    explicit TBALToledo2090N(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALToledoBCS21 : public TBALClass {
public:
    explicit TBALToledoBCS21(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;

private:
    std::string InterpretarProtocoloC(const std::string& r);
};

// ---- Filizola (models/BALFilizola.cpp)

class TBALFilizola : public TBALClass {
public:
    explicit TBALFilizola(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Urano (models/BALUrano.cpp)

class TBALUrano : public TBALClass {
public:
    explicit TBALUrano(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALUranoPOP : public TBALClass {
public:
    explicit TBALUranoPOP(TBAL* owner);
    double LePeso(int t) override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- LucasTec (models/BALLucasTec.cpp)

class TBALLucasTec : public TBALClass {
public:
    explicit TBALLucasTec(TBAL* owner);
    void LeSerial(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;

private:
    static double StrToPeso(const std::string& key, const std::string& text);
};

// ---- Magna (models/BALMagna.cpp)

class TBALMagna : public TBALClass {
public:
    explicit TBALMagna(TBAL* owner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Digitron (models/BALDigitron.cpp)

class TBALDigitron : public TBALClass {
public:
    explicit TBALDigitron(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALDigitron_UL : public TBALClass {
public:
    explicit TBALDigitron_UL(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Magellan (models/BALMagellan.cpp)

class TBALMagellan : public TBALClass {
public:
    explicit TBALMagellan(TBAL* owner);
    void SolicitarPeso() override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;
    int Decimais() const { return fpDecimais; }

private:
    std::string InterpretarProtocoloA(const std::string& r);
    std::string InterpretarProtocoloB(const std::string& r);
    std::string InterpretarProtocoloC(const std::string& r);

    int fpDecimais = 1000;
};

// ---- Lider (models/BALLider.cpp)

class TBALLider : public TBALClass {
public:
    explicit TBALLider(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, false); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;

protected:
    std::string ResultadoSufixo() const override;
};

// ---- Rinnert and Muller (models/BALRinnert.cpp)

class TBALRinnert : public TBALClass {
public:
    explicit TBALRinnert(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALMuller : public TBALClass {
public:
    explicit TBALMuller(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Saturno (models/BALSaturno.cpp)

class TBALSaturno : public TBALClass {
public:
    explicit TBALSaturno(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- AFTS (models/BALAFTS.cpp)

class TBALAFTS : public TBALClass {
public:
    explicit TBALAFTS(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Libratek (models/BALLibratek.cpp)

// Parses with the base field window (7 and 9 at creation, replaced by the model change).
class TBALLibratek : public TBALClass {
public:
    explicit TBALLibratek(TBAL* owner);
    double LePeso(int t) override;
    void LeSerial(int MillisecTimeOut) override;
};

class TBALLibratekWT3000IR : public TBALClass {
public:
    explicit TBALLibratekWT3000IR(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Micheletti (models/BALMicheletti.cpp)

class TBALMicheletti : public TBALClass {
public:
    explicit TBALMicheletti(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Alfa (models/BALAlfa.cpp)

class TBALAlfa : public TBALClass {
public:
    explicit TBALAlfa(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Weightech (models/BALWeightech.cpp)

class TBALWeightechWT1000 : public TBALClass {
public:
    explicit TBALWeightechWT1000(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALWeightechWT3000_ABS : public TBALClass {
public:
    explicit TBALWeightechWT3000_ABS(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

class TBALWeightechWT27R_ETH : public TBALClass {
public:
    explicit TBALWeightechWT27R_ETH(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Marel (models/BALMarel.cpp)

class TBALMarelCG62XL : public TBALClass {
public:
    explicit TBALMarelCG62XL(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;

private:
    std::string InterpretarProtocoloEth(const std::string& r);
};

// ---- Precision (models/BALPrecision.cpp)

class TBALPrecision : public TBALClass {
public:
    explicit TBALPrecision(TBAL* owner);
    // The scale sends on its own: there is no request.
    void SolicitarPeso() override {}
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Capital (models/BALCapital.cpp)

class TBALCapital : public TBALClass {
public:
    explicit TBALCapital(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Marte (models/BALMarte.cpp): parses with the base field window.

class TBALMarte : public TBALClass {
public:
    explicit TBALMarte(TBAL* owner);
    void SolicitarPeso() override;
};

}  // namespace sc
