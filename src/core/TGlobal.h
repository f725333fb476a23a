#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/JpegImage.h"
#include "core/TGlobalCampos.h"
#include "db/Types.h"

namespace sc {

// The company's and the user's parameters as one load left them. Before a load every text is
// empty, every number 0, every date 0 (1899-12-30) and the logo absent.
struct ParametrosSistema {
#define SC_TIPO_TXT std::string
#define SC_TIPO_INT int
#define SC_TIPO_CUR double
#define SC_TIPO_DAT db::Date
#define SC_TIPO_DTH db::Timestamp
#define SC_DECLARA(kind, name, column, nullValue) SC_TIPO_##kind name{};
    SC_CAMPOS_USUARIO(SC_DECLARA)
    SC_CAMPOS_EMPRESA(SC_DECLARA)
    SC_CAMPOS_CONF_NFE(SC_DECLARA)
    SC_CAMPOS_CONF_CADASTROS(SC_DECLARA)
    SC_CAMPOS_RESP_TECNICO(SC_DECLARA)
#undef SC_DECLARA
#define SC_DECLARA_PASTA(source, name, ending) std::string name;
    SC_PASTAS_DERIVADAS(SC_DECLARA_PASTA)
#undef SC_DECLARA_PASTA

    // The logo bytes (JPEG data), a copy of its own; absent when the column is null or empty.
    std::optional<std::string> EmpLogo;
    bool OSGarantiaVencida = false;
};

// The process-wide holder of the company and user parameters. Loaded on the main thread at
// start-up while the REST server already answers, and read by ticket printing on any thread: a load
// builds a new set and publishes it whole, and readers take the set published at that moment.
class TGlobal {
public:
    // Created on first use and never freed.
    static TGlobal& GetInstance();

    // Loads user `id_usuario` and company `id_empresa` on a private connection from the settings
    // boxes. A missing row leaves its properties empty. A failure to connect or query travels to
    // the caller; the properties copied before it stay published.
    void CarregarParametrosSistema(int id_empresa, int id_usuario);

    std::shared_ptr<const ParametrosSistema> Parametros() const;

    // CPF, CNPJ or CEP with its punctuation; empty stays empty. Pure: safe from any thread.
    static std::string FormatarCampo(const std::string& TipoCampo, const std::string& ValorCampo);
    // The system's default printer as the printer list spells it; empty when there is none. Kept: the
    // back office's own name for it (the tickets ask the printer system, printing/PrinterSystem.h).
    static std::string RetornarNomeImpressoraPadrao();
    // A new image from the whole logo on every call; none without a logo. Throws when the stored
    // bytes are not JPEG data.
    std::unique_ptr<JpegImage> RetornarLogoEmpresa() const;

    static std::string valorPorExtenso(double Vlr);
    static std::string RetornarMascaraTelefone(const std::string& vTelefone);
    // [PDV] SERIE of Conf.INI beside the executable; empty when missing.
    static std::string RetornarSerieCaixaArqIni();
    static std::string RetornarCaixaArqIni();

private:
    TGlobal();
    void Publicar(std::shared_ptr<const ParametrosSistema> parametros);

    mutable std::mutex mutex_;
    std::shared_ptr<const ParametrosSistema> parametros_;
};

}  // namespace sc
