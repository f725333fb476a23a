#pragma once

// The scale models. A model that is only data (display name, request, parse function, reading rule)
// is one row of the table in BALModelos.cpp with its parse function in models/; a model that keeps
// state between replies or reads the port its own way is a class here. The shared conversion and text
// helpers (BALTexto.h) do the rest.

#include <memory>
#include <string>
#include <string_view>

#include "scales/BAL.h"
#include "scales/BALClass.h"

namespace sc {

namespace scales {
// The model object of v (the base model for balNenhum, balGenerica and values outside the enumeration).
std::unique_ptr<TBALClass> CriarModelo(TBALModelo v, TBAL* owner);

// How a model asks for a weight.
struct Pedido {
    std::string_view texto;         // logged and written; empty: the scale sends on its own
    bool descartarEntrada = true;   // pending input dropped before the request
    std::string_view comando = {};  // written after the request, pending input dropped first
};

enum class Leitura {
    Pedir,     // request, a short pause, one reply
    Aguardar,  // request and read again until a weight other than "unstable" or the time runs out
};

// A model that is only data. `interpretar` is pure; nullptr parses with the base field window.
struct DadosModelo {
    std::string_view exibicao;
    Pedido pedido;
    double (*interpretar)(const std::string& resposta) = nullptr;
    Leitura leitura = Leitura::Pedir;
};

// Parse functions of the table's models (models/*.cpp): the weight in kg or a weight code of one reply.
double InterpretarToledo2090(const std::string& r);
double InterpretarToledo9091_8530_8540(const std::string& r);
double InterpretarToledoBCS21(const std::string& r);
double InterpretarFilizola(const std::string& r);
double InterpretarUrano(const std::string& r);
double InterpretarMagna(const std::string& r);
double InterpretarDigitron(const std::string& r);
double InterpretarDigitron_UL(const std::string& r);
double InterpretarRinnert(const std::string& r);
double InterpretarMuller(const std::string& r);
double InterpretarSaturno(const std::string& r);
double InterpretarAFTS(const std::string& r);
double InterpretarMicheletti(const std::string& r);
double InterpretarAlfa(const std::string& r);
double InterpretarWeightechWT1000(const std::string& r);
double InterpretarWeightechWT3000_ABS(const std::string& r);
double InterpretarWeightechWT27R_ETH(const std::string& r);
double InterpretarPrecision(const std::string& r);
double InterpretarCapital(const std::string& r);
}  // namespace scales

// A model built from one row of the table.
class TBALModeloDados : public TBALClass {
public:
    TBALModeloDados(TBAL* owner, const scales::DadosModelo& dados);
    void SolicitarPeso() override;
    double LePeso(int MillisecTimeOut) override;
    double InterpretarRepostaPeso(const std::string& aResposta) override;

private:
    const scales::DadosModelo& fpDados;  // a row of the static table
};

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

// Its parse keeps the frame as the last reply.
class TBALToledo2090N : public TBALClass {
public:
    explicit TBALToledo2090N(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Urano (models/BALUrano.cpp)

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

// ---- Libratek (models/BALLibratek.cpp)

// Parses with the base field window (7 and 9 at creation, replaced by the model change).
class TBALLibratek : public TBALClass {
public:
    explicit TBALLibratek(TBAL* owner);
    double LePeso(int t) override;
    void LeSerial(int MillisecTimeOut) override;
};

// Its parse leaves its result as the last weight.
class TBALLibratekWT3000IR : public TBALClass {
public:
    explicit TBALLibratekWT3000IR(TBAL* owner);
    double InterpretarRepostaPeso(const std::string& aResposta) override;
};

// ---- Marel (models/BALMarel.cpp)

// Its parse keeps the frame from its STX as the last reply.
class TBALMarelCG62XL : public TBALClass {
public:
    explicit TBALMarelCG62XL(TBAL* owner);
    double LePeso(int t) override { return AguardarRespostaPeso(t, true); }
    double InterpretarRepostaPeso(const std::string& aResposta) override;

private:
    std::string InterpretarProtocoloEth(const std::string& r);
};

}  // namespace sc
