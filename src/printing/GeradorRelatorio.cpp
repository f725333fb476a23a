/*
 * Turns a report template stored in the database into a PDF, hands it to the printer system and
 * reports what became of the job. PrepararRelatorio reuses or refetches the template's cache file
 * and loads it into the shared report object. It fills in the company variables, the logo, the
 * caller's variables and a number-to-words function, and renders the PDF under the module's lock,
 * optionally after the print dialog. It then sends the PDF outside the lock. AguardarImpressao
 * turns an accepted job into Impresso or Falhou, and EsperaDoPedido holds the wait time used for
 * waiter requests.
 */
#include "printing/GeradorRelatorio.h"

#include <QApplication>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <fstream>

#include "core/AppPaths.h"
#include "core/Dados.h"
#include "core/Log.h"
#include "core/TGlobal.h"
#include "printing/PrinterSystem.h"

namespace sc {
namespace {

using report::QuotedLiteral;

// Columns are taken by label, and each row keeps its values in column order, which is the form the
// report's datasets read.
report::DataTable ToTable(const db::ResultSet& rs) {
    report::DataTable t;
    for (const auto& c : rs.Columns()) t.columns.push_back(c.label);
    for (const auto& row : rs) t.rows.push_back(row.Values());
    return t;
}

bool OnMainThread() {
    auto* app = QCoreApplication::instance();
    // This is true only when an application object exists and the caller runs on that
    // application's thread.
    return app && QThread::currentThread() == app->thread();
}

// A dialog needs a widget application on a real display platform; the offscreen and minimal
// platforms would show nothing to the operator.
bool CanShowDialog() {
    return OnMainThread() && qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::platformName() != QLatin1String("offscreen") &&
           QGuiApplication::platformName() != QLatin1String("minimal");
}

// The cache file of the template, fetched from the database when asked or missing.
void BuscarModelo(db::Connection& con, int rel, bool buscarArquivo, const std::filesystem::path& arquivo) {
    // create_directory creates only the last level, so a missing parent folder produces an error,
    // and the function throws.
    const auto pasta = arquivo.parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(pasta, ec)) {
        std::filesystem::create_directory(pasta, ec);  // one level only, as the folder has always been made
        if (ec)
            throw std::runtime_error("Não foi possível criar a pasta " + pasta.string() + ": " +
                                     ec.message());
    }
    // A missing cache file forces a fetch even when the caller allowed reuse.
    if (!std::filesystem::exists(arquivo, ec)) buscarArquivo = true;
    if (!buscarArquivo) return;
    std::string conteudo;
    // The code is bound as text. When no row matches, or ARQUIVO is null, the content stays empty
    // and an empty cache file is written.
    if (auto row = con.QueryOne(TDMGeradorRelatorios::kSqlRelatorio, {{"arquivo", std::to_string(rel)}})) {
        const db::Value& v = (*row)["ARQUIVO"];
        // Blob bytes are copied unchanged; any other non-null value is converted through AsString.
        if (auto* bytes = std::get_if<db::Bytes>(&v.Raw()))
            conteudo = bytes->data;
        else if (!v.IsNull())
            conteudo = v.AsString();
    }
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    out.close();
    // The stream is checked after close, so a failed write or final flush also raises.
    if (!out) throw std::runtime_error("Não foi possível gravar o arquivo " + arquivo.string());
}

// The company's identity as the parameters were loaded at start-up, then the ids.
void DefinirVariaveis(report::Report& rpt, const ParametrosSistema& p, int id, int id2) {
    // Every value is passed as a quoted literal. CNPJ and CEP are formatted through FormatarCampo
    // first, and the ids are written as decimal text.
    const std::pair<const char*, std::string> variaveis[] = {
        {"RazaoSocial", p.EmpRazao_social},
        {"NomeFantasia", p.EmpFantasia},
        {"CNPJ", TGlobal::FormatarCampo("CNPJ", p.EmpCnpj)},
        {"IE", p.EmpIe},
        {"Endereco", p.EmpEndereco},
        {"Numero", p.EmpNumero},
        {"Bairro", p.EmpBairro},
        {"CEP", TGlobal::FormatarCampo("CEP", p.EmpCep)},
        {"Cidade", p.CidNome},
        {"Uf", p.EstSigla},
        {"Telefone", p.EmpTelefone},
        {"Fax", p.EmpFax},
        {"Email", p.EmpEmail},
        {"CodigoEmpresa", std::to_string(p.EmpId)},
        {"ID", std::to_string(id)},
        {"ID2", std::to_string(id2)},
    };
    for (const auto& [nome, valor] : variaveis) rpt.SetVariable(nome, QuotedLiteral(valor));
}

// The logo under the first name that can be written; a failed attempt tries the next.
void DefinirLogomarca(report::Report& rpt) {
    auto& global = TGlobal::GetInstance();
    // Without the logo flag, Logomarca is never set.
    if (!global.Parametros()->EmpLogo) return;
    std::filesystem::path caminho;
    // Each name is tried in turn: a throw, or no logo returned, moves on to the next name. When
    // every attempt fails, Logomarca still names the last path tried.
    for (const char* nome : {"LogoTemp.bmp", "LogoTemp.png", "LogoTemp.jpg"}) {
        caminho = ExecutableDir() / nome;
        try {
            if (auto logo = global.RetornarLogoEmpresa()) {
                logo->SaveToFile(caminho);
                break;
            }
        } catch (const std::exception&) {
        }
    }
    rpt.SetVariable("Logomarca", QuotedLiteral(caminho.string()));
}

// The printer. A name the system does not list goes to the default printer, and says so.
std::string EscolherImpressora(PrinterSystem& sistema, const std::string& pedida) {
    // Examples: an empty name goes to the default printer silently; an unlisted name such as
    // "Cozinha" is logged and also goes to the default; when no default exists, a PrintError is
    // thrown.
    if (!pedida.empty()) {
        const auto instaladas = sistema.Printers();
        if (std::find(instaladas.begin(), instaladas.end(), pedida) != instaladas.end()) return pedida;
    }
    const std::string padrao = sistema.DefaultPrinter();
    if (!pedida.empty())
        LogMemo("Impressora não encontrada: " + pedida +
                ". Imprimindo na impressora padrão: " + (padrao.empty() ? "(nenhuma)" : padrao));
    if (padrao.empty()) throw PrintError("Nenhuma impressora padrão instalada");
    return padrao;
}

// The print dialog on the operator's screen (main thread, desktop only). False: cancelled.
bool MostrarDialogo(std::string& impressora, int& vias, std::string& arquivo) {
    // The dialog opens on the chosen printer and copy count. Printing to a PDF file with a name
    // sets `arquivo` and leaves `impressora` unchanged; any other choice replaces `impressora`.
    // The copy count is kept at one or more.
    QPrinter printer(QPrinterInfo::printerInfo(QString::fromStdString(impressora)));
    printer.setCopyCount(vias);
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted) return false;
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        arquivo = printer.outputFileName().toStdString();
    } else {
        impressora = printer.printerName().toStdString();
    }
    vias = std::max(1, printer.copyCount());
    return true;
}

}  // namespace

namespace {
// The default is 20 000 ms, or 20 s. The value is atomic, so request threads can read it while
// another thread changes it.
std::atomic<long long> g_esperaDoPedidoMs{20000};
}  // namespace

std::chrono::milliseconds EsperaDoPedido() {
    return std::chrono::milliseconds(g_esperaDoPedidoMs.load());
}

void SetEsperaDoPedido(std::chrono::milliseconds espera) {
    g_esperaDoPedidoMs = espera.count();
}

ResultadoImpressao AguardarImpressao(ResultadoImpressao r, std::chrono::milliseconds limite) {
    // Only an accepted job that has an outcome is waited for; every other result comes back
    // unchanged.
    if (r.estado != ResultadoImpressao::Estado::Enviado || !r.trabalho) return r;
    if (!r.trabalho->WaitFor(limite)) {
        // The printer system decides what the job's end is, at its next look.
        r.trabalho->GiveUp();
        r.trabalho->Wait();
    }
    // A job the watcher finished as possibly printed also reports WasPrinted, so it becomes
    // Impresso here with no error set.
    if (r.trabalho->WasPrinted()) {
        r.estado = ResultadoImpressao::Estado::Impresso;
    } else {
        r.estado = ResultadoImpressao::Estado::Falhou;
        r.erro = r.trabalho->Reason();
    }
    return r;
}

TDMGeradorRelatorios& DMGeradorRelatorios() {
    // This is a function-local static, created on the first call from any path and kept until the
    // program exits.
    static TDMGeradorRelatorios modulo;
    return modulo;
}

std::unique_ptr<AppObject> CriarModuloRelatorios() {
    class Modulo : public AppObject {
    public:
        // The constructor exists only to force the module's creation when start-up builds this
        // object.
        Modulo() { DMGeradorRelatorios(); }
    };
    return std::make_unique<Modulo>();
}

std::filesystem::path PastaRelTemp() {
    return ExecutableDir() / "Rel Temp";
}

std::filesystem::path ArquivoRelTemp(int rel) {
    return PastaRelTemp() / ("Rel-" + std::to_string(rel) + ".fr3");
}

ResultadoImpressao PrepararRelatorio(const ParametrosRelatorio& relatorio) {
    const int rel = relatorio.rel;
    ResultadoImpressao resultado;
    // A code of 0 or less returns NadaAImprimir with no title and touches nothing.
    if (rel <= 0) return resultado;
    resultado.titulo = "Rel-" + std::to_string(rel);

    // The print dialog runs a nested event loop on the main thread; a print started from it would wait
    // for the lock its own thread holds. It fails instead, and its ticket
    // is printed by a later call.
    thread_local bool imprimindo = false;
    // The flag is per thread, so only a re-entry on the same thread fails here. Prints from other
    // threads wait on the module's mutex instead.
    if (imprimindo) {
        resultado.estado = ResultadoImpressao::Estado::Falhou;
        resultado.erro = "Outra impressão está em andamento";
        return resultado;
    }
    imprimindo = true;
    // This guard clears the flag on every return and every throw below.
    struct Fim {
        bool& flag;
        ~Fim() { flag = false; }
    } fim{imprimindo};

    auto& modulo = DMGeradorRelatorios();
    auto sistema = Impressoras();
    QTemporaryFile trabalho(QDir::tempPath() + "/ticket-XXXXXX.pdf");
    std::string impressora;
    // A copy count below 2, including zero or a negative number, prints one copy.
    int vias = relatorio.vias > 1 ? relatorio.vias : 1;
    std::string titulo;
    {
        // The lock guards the single shared report object. Errors from BuscarModelo are outside
        // the try, so they propagate to the caller after the lock is released.
        std::unique_lock lock(modulo.impressao);
        auto con = ConexaoPrivada();
        const auto arquivo = ArquivoRelTemp(rel);
        BuscarModelo(*con, rel, relatorio.buscarArquivo, arquivo);

        try {
            auto& rpt = modulo.rptPreview;
            rpt.LoadFromFile(arquivo.string());
            DefinirVariaveis(rpt, *TGlobal::GetInstance().Parametros(), relatorio.id, relatorio.id2);
            DefinirLogomarca(rpt);
            for (const auto& [nome, valor] : relatorio.variaveis) rpt.SetVariable(nome, QuotedLiteral(valor));
            rpt.AddFunction(
                "function valorPorExtenso(Vlr: Real): string", "Minhas Funções", "Retorna valor por extenso",
                [](const std::vector<report::Val>& args) {
                    return report::Val(TGlobal::valorPorExtenso(args.empty() ? 0 : args[0].Number()));
                });
            rpt.Options().showDialog = relatorio.dialog;
            impressora = EscolherImpressora(*sistema, relatorio.impressora);
            rpt.Options().printer = impressora;
            rpt.Options().copies = vias;

            // The template's own datasets run on the shared connection, which belongs to the main
            // thread; a print from a request thread reads through its own private connection.
            db::Connection* dados = &*con;
            // On the main thread, the template's datasets read through the shared connection; any
            // other thread uses `con`.
            if (OnMainThread()) dados = &Dados().Con();
            rpt.PrepareReport([dados](const std::string& sql, const db::Params& params) {
                return ToTable(dados->Query(sql, params));
            });

            std::string arquivoEscolhido;
            // The dialog appears only when it was asked for and can be shown; otherwise the print
            // goes ahead without it. Cancelling returns before any file is created.
            if (relatorio.dialog && CanShowDialog() && !MostrarDialogo(impressora, vias, arquivoEscolhido)) {
                resultado.estado = ResultadoImpressao::Estado::Cancelado;
                return resultado;
            }
            if (!rpt.Template().name.empty()) resultado.titulo = rpt.Template().name;
            // The title joins the template's name, or "Rel-N" when the template has none, with
            // both ids. For example, rel 12 with ids 345 and 0 gives "Rel-12 345/0".
            titulo =
                resultado.titulo + " " + std::to_string(relatorio.id) + "/" + std::to_string(relatorio.id2);
            // When a file was chosen in the dialog, the PDF is written there and reported as
            // Impresso, with the file path in `impressora`, and no job is sent.
            if (!arquivoEscolhido.empty()) {
                rpt.ExportPdf(arquivoEscolhido, titulo);
                resultado.estado = ResultadoImpressao::Estado::Impresso;
                resultado.impressora = arquivoEscolhido;
                return resultado;
            }
            // open creates a file with a unique name; closing it lets ExportPdf write to that
            // name. QTemporaryFile removes the file when `trabalho` is destroyed as this function
            // returns.
            if (!trabalho.open())
                throw PrintError("Não foi possível criar o arquivo temporário da impressão");
            trabalho.close();
            rpt.ExportPdf(trabalho.fileName().toStdString(), titulo);
        } catch (const std::exception& e) {
            resultado.estado = ResultadoImpressao::Estado::Falhou;
            resultado.erro = e.what();
        }
    }

    // The job goes to the printer system outside the lock: a slow printer holds only its own caller.
    resultado.impressora = impressora.empty() ? relatorio.impressora : impressora;
    if (resultado.estado != ResultadoImpressao::Estado::Falhou) {
        try {
            const PrintJob job{impressora, trabalho.fileName().toStdString(), vias, titulo};
            // A throw from antesDeEnviar is handled like a refusal: the job is never sent, and
            // recusado is set.
            if (relatorio.antesDeEnviar) relatorio.antesDeEnviar(job);
            resultado.trabalho = sistema->Send(job);
            resultado.estado = ResultadoImpressao::Estado::Enviado;
            // A job that has already ended is resolved immediately; otherwise the result stays
            // Enviado and the caller decides how long to wait.
            if (resultado.trabalho->Done()) resultado = AguardarImpressao(std::move(resultado));
        } catch (const std::exception& e) {
            resultado.estado = ResultadoImpressao::Estado::Falhou;
            resultado.erro = e.what();
            resultado.recusado = true;
        }
    }
    return resultado;
}

}  // namespace sc
