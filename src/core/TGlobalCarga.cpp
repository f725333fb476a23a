// Loading TGlobal from the back-office database.
#include <string>

#include "core/Dados.h"
#include "core/TGlobal.h"
#include "db/Connection.h"

namespace sc {
namespace {

using db::Value;

// A bytes value, such as the logo blob, is returned as its raw bytes so none of them is lost;
// every other kind goes through AsString.
std::string ComoTexto(const Value& v) {
    if (const auto* bytes = std::get_if<db::Bytes>(&v.Raw())) return bytes->data;
    return v.AsString();
}

void Copiar(const Value& v, std::string& out) {
    out = ComoTexto(v);
}
void Copiar(const Value& v, int& out) {
    out = static_cast<int>(v.AsInt());
}
void Copiar(const Value& v, double& out) {
    out = v.AsDouble();
}
void Copiar(const Value& v, db::Date& out) {
    // A timestamp keeps only its date part; any other value, null included, gives the default
    // Date.
    if (const auto* d = std::get_if<db::Date>(&v.Raw()))
        out = *d;
    else if (const auto* ts = std::get_if<db::Timestamp>(&v.Raw()))
        out = ts->date;
    else
        out = db::Date{};
}
// A date becomes a timestamp whose time part is value-initialized.
void Copiar(const Value& v, db::Timestamp& out) {
    if (const auto* ts = std::get_if<db::Timestamp>(&v.Raw()))
        out = *ts;
    else if (const auto* d = std::get_if<db::Date>(&v.Raw()))
        out = db::Timestamp{*d, {}};
    else
        out = db::Timestamp{};
}

// One select-list entry: the column, or coalesce(column, value) under the column's name.
std::string Coluna(const char* column, const char* nullValue) {
    // An empty nullValue selects the column bare, so a null reaches Copiar as null; otherwise, for
    // example, ("usu_desc_max", "0") gives "coalesce(usu_desc_max, 0) as usu_desc_max", and the
    // alias keeps the row lookup by column name working.
    if (*nullValue == '\0') return column;
    return std::string("coalesce(") + column + ", " + nullValue + ") as " + column;
}

// Each expansion adds ", " before its entry, so the built list starts with an extra ", " that both
// queries drop with substr(2).
#define SC_COLUNA(kind, name, column, nullValue) +", " + Coluna(column, nullValue)

std::string ConsultaUsuario() {
    std::string list = std::string() SC_CAMPOS_USUARIO(SC_COLUNA);
    return "select " + list.substr(2) + " from tb_usuario where usu_id = :usu_id";
}

std::string ConsultaEmpresa() {
    std::string list = std::string() SC_CAMPOS_EMPRESA(SC_COLUNA) SC_CAMPOS_CONF_NFE(SC_COLUNA)
        SC_CAMPOS_CONF_CADASTROS(SC_COLUNA) SC_CAMPOS_RESP_TECNICO(SC_COLUNA);
    // The left outer joins keep the company row when a settings, city, state or country row is
    // missing, and leave those columns null; emp_logo is copied apart from the lists, and the
    // other extra columns are not copied here.
    return "select " + list.substr(2) +
           ", emp_logo, pai_sigla, pai_codigo, empn_motivo_cont_mdfe, empn_motivo_cont_cte"
           " from tb_empresa"
           " left outer join tb_emp_conf_nfe on emp_id = empn_empresa"
           " left outer join tb_cidade on emp_cidade = cid_id"
           " left outer join tb_estado on cid_estado = est_id"
           " left outer join tb_pais on est_pais = pai_id"
           " left outer join tb_emp_conf_cadastros on emp_id = empc_empresa"
           " left outer join tb_emp_resp_tecnico on emp_id = emrt_empresa"
           " where emp_id = :emp_id";
}

#undef SC_COLUNA

}  // namespace

void TGlobal::CarregarParametrosSistema(int id_empresa, int id_usuario) {
    // Every field starts value-initialized, so a query that finds no row leaves its fields empty,
    // 0 or the default date.
    auto p = std::make_shared<ParametrosSistema>();
    // What was copied before a failure stays published; the failure goes on to the caller.
    struct Publica {
        TGlobal& global;
        std::shared_ptr<ParametrosSistema>& p;
        // The guard holds p by reference and publishes at scope exit, which comes after the folder
        // steps on success; Publicar must not throw here, since throwing from this destructor
        // terminates the program.
        ~Publica() { global.Publicar(p); }
    } publica{*this, p};

    auto con = ConexaoPrivada();
    if (const auto usuario = con->QueryOne(ConsultaUsuario(), {{"usu_id", id_usuario}})) {
        const auto& row = *usuario;
// Each column is looked up in the row by its name, and the Copiar overload chosen by the field's
// type converts it.
#define SC_COPIA(kind, name, column, nullValue) Copiar(row[column], p->name);
        SC_CAMPOS_USUARIO(SC_COPIA)
    }
    if (const auto empresa = con->QueryOne(ConsultaEmpresa(), {{"emp_id", id_empresa}})) {
        const auto& row = *empresa;
        SC_CAMPOS_EMPRESA(SC_COPIA)
        SC_CAMPOS_CONF_NFE(SC_COPIA)
        SC_CAMPOS_CONF_CADASTROS(SC_COPIA)
        SC_CAMPOS_RESP_TECNICO(SC_COPIA)
#undef SC_COPIA
        const std::string logo = ComoTexto(row["emp_logo"]);
        // Empty logo bytes leave EmpLogo absent.
        if (!logo.empty()) p->EmpLogo = logo;
    }
// Runs after both queries, so each derived folder is its source plus the ending: a response folder
// C:\NFe gives EmpnCaminhoPDF C:\NFe\PDF\, and an empty source gives just \PDF\.
#define SC_PASTA(source, name, ending) p->name = p->source + ending;
    SC_PASTAS_DERIVADAS(SC_PASTA)
#undef SC_PASTA
    p->OSGarantiaVencida = false;
    // Only a non-empty folder gets the backslash, so an empty one stays empty.
    if (!p->EmpCaminhoDocFiscais.empty()) p->EmpCaminhoDocFiscais += "\\";
}

}  // namespace sc
