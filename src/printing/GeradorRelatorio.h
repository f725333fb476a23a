#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Modules.h"
#include "printing/PrinterSystem.h"
#include "printing/Report.h"

namespace sc {

// What became of one print. A ticket went out when the printer system reports its job printed; the
// caller marks items printed or answers "OK" only then.
struct ResultadoImpressao {
    enum class Estado {
        NadaAImprimir,  // report code 0 or less: there is no ticket
        Impresso,       // printed (or written to the file chosen in the dialog)
        Enviado,        // accepted by the printer system; `trabalho` tells what becomes of it
        Cancelado,      // the operator cancelled the print dialog
        Falhou,         // not printed; erro says why
    };
    Estado estado = Estado::NadaAImprimir;
    std::string erro;
    std::string impressora;  // where it went (or was to go)
    std::string titulo;      // the template's name, for the operator
    bool recusado = false;   // Falhou because the printer system refused the job (not the template)
    std::shared_ptr<PrintOutcome> trabalho;

    // Nothing is left to print for this call: the ticket went out, there was none, or the operator
    // chose not to print it.
    bool Concluido() const { return estado != Estado::Falhou && estado != Estado::Enviado; }
};

// Waits for the job of an accepted print and tells what became of it. A job that has not ended
// within `limite` is given up (PrintOutcome::GiveUp): cancelled when it had not started, left to the
// printer when it had; either way the result is a failure that says so.
ResultadoImpressao AguardarImpressao(ResultadoImpressao r,
                                     std::chrono::milliseconds limite = std::chrono::hours(24));

// What a waiter's request waits at most for its own ticket (a bill): an app gives up on a request
// after some 30 s, so the answer must come before.
std::chrono::milliseconds EsperaDoPedido();
void SetEsperaDoPedido(std::chrono::milliseconds espera);

// Variables a caller adds after the standard ones: name and text value (passed as a quoted literal).
using VariaveisRelatorio = std::vector<std::pair<std::string, std::string>>;
// Told the job just before it goes to the printer system (to write it down where a crash keeps it).
using AntesDeEnviar = std::function<void(const PrintJob& job)>;

// What to print: the template, the ids the template finds its rows by, where and how.
struct ParametrosRelatorio {
    int rel = 0;                // report code; 0 or less: there is no ticket
    int id = 0, id2 = 0;        // the report variables ID and ID2
    bool buscarArquivo = true;  // fetch the template even when its cache file exists
    bool dialog = false;        // the print dialog first
    std::string impressora{};   // as the printer system lists it; empty: the default printer
    int vias = 1;               // copies; below 2: one
    VariaveisRelatorio variaveis{};
    AntesDeEnviar antesDeEnviar{};
};

// Prints the report template stored under `rel` in RELATORIOARQUIVO, with the company's data and the
// ids as report variables. Connecting, fetching the template and writing its cache file raise to the
// caller; a failure from loading the template to the printer system's answer is returned (nothing is
// shown: the caller knows which ticket it was and tells the operator). The result is Enviado while
// the job is still on its way. One print at a time for the whole process.
ResultadoImpressao PrepararRelatorio(const ParametrosRelatorio& p);

// The report module: the process's one report object and the lock that makes prints take turns.
class TDMGeradorRelatorios {
public:
    report::Report rptPreview;
    std::mutex impressao;  // held from the connection to the rendered job

    // The template query, as the module declares it.
    static constexpr const char* kSqlRelatorio = "select * from RELATORIOARQUIVO\nwhere CDARQUIVO = :arquivo";
};

TDMGeradorRelatorios& DMGeradorRelatorios();

// The report module as start-up creates it (fifth): it lives until the program ends.
std::unique_ptr<AppObject> CriarModuloRelatorios();

// "Rel Temp" beside the executable, and the cache file of one report code in it.
std::filesystem::path PastaRelTemp();
std::filesystem::path ArquivoRelTemp(int rel);

}  // namespace sc
