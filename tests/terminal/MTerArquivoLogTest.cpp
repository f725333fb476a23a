#include <sys/stat.h>

#include <QTimer>
#include <chrono>
#include <filesystem>

#include "terminal/MTerArquivoLog.h"
#include "terminal/MTerPMTG.h"
#include "terminal/MTerServidorFixture.h"

namespace sc::testing {
namespace {

namespace fs = std::filesystem;

unsigned Modo(const std::string& caminho) {
    struct stat st {};
    EXPECT_EQ(::stat(caminho.c_str(), &st), 0) << caminho;
    return st.st_mode & 0777;
}

std::size_t Contar(const std::string& texto, const std::string& trecho) {
    std::size_t n = 0;
    for (auto p = texto.find(trecho); p != std::string::npos; p = texto.find(trecho, p + 1)) ++n;
    return n;
}

TEST(MTerArquivoLog, AFullFileIsRotatedKeepingAFewOldOnesEachWithinItsSizeAndPrivate) {
    QTemporaryDir dir;
    const std::string arquivo = dir.filePath("_MTer.log").toStdString();
    std::ofstream(arquivo) << "";  // left readable by all by an older version
    ::chmod(arquivo.c_str(), 0644);
    {
        TArquivoLog log({.maxBytes = 10000, .antigos = 2});
        for (int i = 0; i < 1000; ++i)
            log.Gravar(arquivo, "linha " + std::to_string(i) + std::string(90, '.') + "\r\n");
        log.Descarregar();
    }
    for (const std::string& f : {arquivo, arquivo + ".1", arquivo + ".2"}) {
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_LE(fs::file_size(f), 10000u) << f;
        if (f != arquivo) {
            EXPECT_GT(fs::file_size(f), 9000u) << f;  // an old file was full
        }
        EXPECT_EQ(Modo(f), 0600u) << f;
    }
    EXPECT_FALSE(fs::exists(arquivo + ".3"));
    // The newest lines are in the file itself, the ones before them in ".1".
    std::ifstream in(arquivo, std::ios::binary);
    std::stringstream atual;
    atual << in.rdbuf();
    EXPECT_NE(atual.str().find("linha 999."), std::string::npos);
    EXPECT_EQ(atual.str().rfind("linha ", 0), 0u);  // a file starts with a whole line
}

std::string Ler(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    std::stringstream texto;
    texto << in.rdbuf();
    return texto.str();
}

// Lines are handed to the writer in batches: a line nobody flushes still reaches its file, and a log
// that is destroyed first writes every line it was given, in order.
TEST(MTerArquivoLog, EveryLineReachesItsFileInOrderWithoutAFlush) {
    GarantirAplicacao();
    QTemporaryDir dir;
    const std::string arquivo = dir.filePath("_MTer.log").toStdString();
    TArquivoLog log;
    log.Gravar(arquivo, "primeira\r\n");
    log.Gravar(arquivo, "segunda\r\n");
    EXPECT_TRUE(TerminalSimulator::Esperar([&] { return Ler(arquivo) == "primeira\r\nsegunda\r\n"; }, 10000))
        << Ler(arquivo);
}

TEST(MTerArquivoLog, ALogDestroyedWritesEveryLineItWasGivenInOrder) {
    QTemporaryDir dir;
    const std::string arquivo = dir.filePath("_MTer.log").toStdString();
    std::string esperado;
    {
        TArquivoLog log;
        for (int i = 0; i < 5000; ++i) {
            const std::string linha = "linha " + std::to_string(i) + "\r\n";
            log.Gravar(arquivo, linha);
            esperado += linha;
        }
    }
    EXPECT_EQ(Ler(arquivo), esperado);
}

TEST(MTerArquivoLog, TheShippedBoundIsFourFilesOfTenMegabytes) {
    const TArquivoLog::Limites l;
    EXPECT_EQ(l.maxBytes, 10u * 1024 * 1024);
    EXPECT_EQ(l.antigos, 3);
}

TEST(MTerLimiteLinhas, LinesOverTheRateAreCountedAndTheCountIsToldOnce) {
    using R = TLimiteLinhas::Relogio;
    TLimiteLinhas limite;
    const R::time_point t0{};
    std::size_t gravadas = 0;
    for (std::size_t i = 0; i < TLimiteLinhas::kLinhasPorSegundo + 50; ++i)
        gravadas += limite.Avaliar("10.0.0.1", t0 + std::chrono::milliseconds(i)).gravar ? 1 : 0;
    EXPECT_EQ(gravadas, TLimiteLinhas::kLinhasPorSegundo);
    EXPECT_TRUE(limite.Avaliar("10.0.0.2", t0).gravar);  // another terminal has its own share
    const auto depois = limite.Avaliar("10.0.0.1", t0 + std::chrono::milliseconds(1000));
    EXPECT_TRUE(depois.gravar);
    EXPECT_EQ(depois.omitidas, 50u);
    EXPECT_EQ(limite.Avaliar("10.0.0.1", t0 + std::chrono::milliseconds(1001)).omitidas, 0u);
    // A terminal that went quiet after its flood has its count told by the timer's call.
    for (std::size_t i = 0; i < TLimiteLinhas::kLinhasPorSegundo + 7; ++i) limite.Avaliar("10.0.0.3", t0);
    EXPECT_TRUE(limite.Omitidas(t0 + std::chrono::milliseconds(500)).empty());
    EXPECT_EQ(limite.Omitidas(t0 + std::chrono::seconds(1)),
              (std::vector<std::pair<std::string, std::size_t>>{{"10.0.0.3", 7}}));
    EXPECT_EQ(limite.Omitidas(t0 + std::chrono::seconds(3)).size(), 0u);
    EXPECT_TRUE(limite.Vazio());  // seconds that are over are forgotten
}

TEST_F(MTerServidorTest, AStuckKeyWritesABoundedRateOfLinesWithItsCountWhileOthersAreServed) {
    Ativar(TMTerModelo::mtrPMTG);
    auto& preso = Conectar(70);
    auto& outro = Conectar(71);
    ASSERT_TRUE(preso.EsperarRecebidos(1));
    ASSERT_TRUE(outro.EsperarRecebidos(1));
    std::string rajada;
    for (int i = 0; i < 50; ++i) rajada += TMTerPMTG::Quadro(TMTerPMTG::kTeclas, "9");
    const auto inicio = std::chrono::steady_clock::now();
    QTimer tecla;
    tecla.setInterval(2);
    QObject::connect(&tecla, &QTimer::timeout, [&] { preso.EnviarBruto(rajada); });
    tecla.start();
    TerminalSimulator::Processar(1500);
    outro.EnviarTeclas("7");
    EXPECT_TRUE(outro.EsperarTexto("7", 10000));
    TerminalSimulator::Processar(1500);
    tecla.stop();
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    TerminalSimulator::Processar(1500);  // the last count is told once its second is over
    const std::string log = LerLog();
    const std::size_t doPreso = Contar(log, "127.0.0.70");
    const std::size_t contagens = Contar(log, "linhas do log omitidas: mais de 200 linhas em 1 s");
    EXPECT_GE(contagens, 2u);
    EXPECT_LE(doPreso,
              static_cast<std::size_t>((segundos + 2) * TLimiteLinhas::kLinhasPorSegundo) + contagens);
    EXPECT_NE(log.find("Terminal: 127.0.0.71 - RecebeResposta: 1 bytes -> 7"), std::string::npos);
    EXPECT_EQ(Modo(ArqLog()), 0600u);
    // At that rate a minute of it stays far inside one file of the shipped bound.
    const auto& limites = mter->LimitesLog();
    EXPECT_LT(60.0 * static_cast<double>(log.size()) / segundos, static_cast<double>(limites.maxBytes));
}

}  // namespace
}  // namespace sc::testing
