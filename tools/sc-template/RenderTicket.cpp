#include "RenderTicket.h"

#include <memory>
#include <system_error>

#include "printing/GeradorRelatorio.h"
#include "printing/PrinterSystem.h"

namespace sc {
namespace {

// A printer system with one printer that keeps the rendered job as the chosen file.
class ArquivoPdf : public PrinterSystem {
public:
    explicit ArquivoPdf(std::filesystem::path saida) : saida_(std::move(saida)) {}
    std::vector<std::string> Printers() override { return {kNome}; }
    std::string DefaultPrinter() override { return kNome; }
    void Submit(const PrintJob& job) override {
        std::error_code ec;
        std::filesystem::copy_file(job.file, saida_, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) throw PrintError("Não foi possível gravar " + saida_.string() + ": " + ec.message());
    }
    static constexpr const char* kNome = "PDF";

private:
    std::filesystem::path saida_;
};

}  // namespace

std::string RenderizarTicket(int rel, int pedido, int item, const std::filesystem::path& saida) {
    const auto anterior = Impressoras();
    SetPrinterSystem(std::make_shared<ArquivoPdf>(saida));
    struct Devolve {
        std::shared_ptr<PrinterSystem> anterior;
        ~Devolve() { SetPrinterSystem(anterior); }
    } devolve{anterior};

    // The sector tickets name their items in ITENS (",3,"); the note ticket takes the item as id2.
    VariaveisRelatorio extras;
    if (item > 0) extras.emplace_back("ITENS", "," + std::to_string(item) + ",");
    const auto r = AguardarImpressao(PrepararRelatorio(
        {.rel = rel, .id = pedido, .id2 = item, .impressora = ArquivoPdf::kNome, .variaveis = extras}));
    if (r.estado == ResultadoImpressao::Estado::NadaAImprimir) return "Código de relatório inválido";
    return r.Concluido() ? std::string() : r.erro;
}

}  // namespace sc
