/*
 * Checks TMTer's settings and helper texts without a terminal attached. It covers the defaults of
 * a new server, how setters clamp, convert or refuse values, and how Ativar fails. Listening is
 * started on the loopback to show which setters throw MTerErro while Ativo and which apply at
 * once. The free functions FormatarPeso and TextoParaAnsi are checked against tables of given and
 * expected values. The log test writes into a temporary directory so the file can be read back
 * line by line.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "scales/BAL.h"
#include "support/TerminalSimulator.h"
#include "terminal/MTer.h"

namespace sc::testing {
namespace {

// A server fresh from its constructor: the scale terminator already holds both its text and its
// raw byte, while the key terminator starts empty in both forms.
TEST(MTerPropriedades, DefaultsOfANewServer) {
    GarantirAplicacao();
    TMTer m;
    EXPECT_EQ(m.IP(), "0.0.0.0");
    EXPECT_EQ(m.Port(), "0");
    EXPECT_EQ(m.TimeOut(), 1000);
    EXPECT_EQ(m.WaitInterval(), 100);
    EXPECT_EQ(m.PasswordChar(), '*');
    EXPECT_EQ(m.KeepAlive(), 0);
    EXPECT_EQ(m.DisplayLinhas(), 4);
    EXPECT_EQ(m.DisplayColunas(), 20);
    EXPECT_EQ(m.EchoMode(), TMTerEchoMode::mdeNormal);
    EXPECT_EQ(m.Terminador(), "");
    EXPECT_EQ(m.TerminadorAsc(), "");
    EXPECT_EQ(m.TerminadorBalanca(), "#3");
    EXPECT_EQ(m.TerminadorBalancaAsc(), "\x03");
    EXPECT_EQ(m.Modelo(), TMTerModelo::mtrNenhum);
    EXPECT_EQ(m.ModeloStr(), "Não Definido");
    EXPECT_EQ(m.Balanca(), nullptr);
    EXPECT_FALSE(m.Ativo());
}

TEST(MTerPropriedades, WaitIntervalIsClampedToFiveSeconds) {
    GarantirAplicacao();
    TMTer m;
    // Each pair is the value given and the value stored: 7000 is cut down to 5000, -1 is raised to
    // 0, and 250 lies in range so it is kept.
    for (const auto& [dado, guardado] : std::vector<std::pair<int, int>>{{7000, 5000}, {-1, 0}, {250, 250}}) {
        m.SetWaitInterval(dado);
        EXPECT_EQ(m.WaitInterval(), guardado) << dado;
    }
}

TEST(MTerPropriedades, TerminatorSettersKeepTheTextAndItsRawBytes) {
    GarantirAplicacao();
    struct Caso {
        std::string dado, texto;
        Bytes bruto;
    };
    // Each case is the text given, the text read back and the raw bytes read back; the empty case
    // shows that clearing leaves both forms empty.
    const std::vector<Caso> casos = {
        {"#13,#10 | CR+LF", "#13,#10 | CR+LF", "\r\n"},
        {"#3", "#3", "\x03"},
        {"", "", ""},
        // A text without bytes stands for its own characters, rewritten in the settings form.
        {" | CR", "#32,#124,#32,#67,#82", " | CR"},
    };
    for (const auto& c : casos) {
        TMTer m;
        // An earlier value of #9 is set first, so each case shows that the setter replaces the old
        // bytes instead of keeping or appending to them.
        m.SetTerminador("#9");
        m.SetTerminador(c.dado);
        EXPECT_EQ(m.Terminador(), c.texto) << c.dado;
        EXPECT_EQ(m.TerminadorAsc(), c.bruto) << c.dado;
        // The scale terminator receives the same text and must convert it exactly as the key
        // terminator does.
        m.SetTerminadorBalanca(c.dado);
        EXPECT_EQ(m.TerminadorBalanca(), c.texto) << c.dado;
        EXPECT_EQ(m.TerminadorBalancaAsc(), c.bruto) << c.dado;
    }
}

// On a server still at the default 0, PMTG fills in a KeepAlive of 15, and switching to VT100
// afterwards does not reset it. A KeepAlive of 40 set before the model is chosen is kept.
TEST(MTerPropriedades, PmtgGivesAKeepAliveOf15sThatOutlivesTheChoice) {
    GarantirAplicacao();
    TMTer m;
    m.SetModelo(TMTerModelo::mtrPMTG);
    EXPECT_EQ(m.KeepAlive(), 15);
    EXPECT_EQ(m.ModeloStr(), "PMTG");
    m.SetModelo(TMTerModelo::mtrVT100);
    EXPECT_EQ(m.KeepAlive(), 15);
    EXPECT_EQ(m.ModeloStr(), "VT100");

    TMTer outro;
    outro.SetKeepAlive(40);
    outro.SetModelo(TMTerModelo::mtrPMTG);
    EXPECT_EQ(outro.KeepAlive(), 40);
}

TEST(MTerPropriedades, ListeningRefusesIpPortTimeOutAndModelButNotTheRest) {
    GarantirAplicacao();
    TMTer m;
    // Ativar needs a model, so PMTG is chosen before listening on 127.0.0.1.
    m.SetIP("127.0.0.1");
    m.SetModelo(TMTerModelo::mtrPMTG);
    m.Ativar();
    ASSERT_TRUE(m.Ativo());
    const std::string erro = "Não é possível modificar as propriedades com MTer Ativo";
    // Each lambda tries one of the four guarded setters; a call that returns instead of throwing
    // is recorded as a failure and the loop goes on to the next.
    const std::vector<std::function<void()>> recusados = {
        [&] { m.SetIP("127.0.0.2"); },
        [&] { m.SetPort("1"); },
        [&] { m.SetTimeOut(5); },
        [&] { m.SetModelo(TMTerModelo::mtrVT100); },
    };
    for (const auto& f : recusados) {
        try {
            f();
            ADD_FAILURE() << "accepted while listening";
        } catch (const MTerErro& e) {
            EXPECT_EQ(e.what(), erro);
        }
    }
    // The refused calls left IP, TimeOut and Modelo at their earlier values.
    EXPECT_EQ(m.IP(), "127.0.0.1");
    EXPECT_EQ(m.TimeOut(), 1000);
    EXPECT_EQ(m.Modelo(), TMTerModelo::mtrPMTG);
    // The same value is no change; the other settings take effect at once.
    EXPECT_NO_THROW(m.SetIP("127.0.0.1"));
    EXPECT_NO_THROW(m.SetWaitInterval(20));
    EXPECT_NO_THROW(m.SetEchoMode(TMTerEchoMode::mdeNone));
    EXPECT_NO_THROW(m.SetTerminador("#13"));
    m.Desativar();
    EXPECT_FALSE(m.Ativo());
    // After Desativar, the same TimeOut setter that was refused while listening succeeds.
    EXPECT_NO_THROW(m.SetTimeOut(5));
}

TEST(MTerPropriedades, SwitchingOnWithoutAModelFailsAndLogsNothing) {
    GarantirAplicacao();
    TMTer m;
    std::vector<std::string> linhas;
    m.SetOnGravarLog([&](const std::string& l, bool&) { linhas.push_back(l); });
    try {
        m.Ativar();
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        EXPECT_STREQ(e.what(), "Modelo ainda não foi definido");
    }
    // No log line at all: the model check comes before the header line that a port failure still
    // writes, as the next test shows.
    EXPECT_TRUE(linhas.empty());
    EXPECT_FALSE(m.Ativo());
}

TEST(MTerPropriedades, APortInUseGivesTheSystemsReasonAndLeavesItOff) {
    GarantirAplicacao();
    QTcpServer ocupado;
    // Port 0 makes the system pick a free port, and this listening QTcpServer keeps it busy so
    // that TMTer's own bind fails.
    ASSERT_TRUE(ocupado.listen(QHostAddress("127.0.0.1"), 0));
    TMTer m;
    m.SetIP("127.0.0.1");
    m.SetPort(std::to_string(ocupado.serverPort()));
    m.SetModelo(TMTerModelo::mtrPMTG);
    std::vector<std::string> linhas;
    m.SetOnGravarLog([&](const std::string& l, bool&) { linhas.push_back(l); });
    try {
        m.Ativar();
        ADD_FAILURE();
    } catch (const MTerErro& e) {
        // The message joins the errno number, the system's text for it from strerror, a CRLF, and
        // the port that was refused.
        EXPECT_EQ(std::string(e.what()), "Erro: " + std::to_string(EADDRINUSE) + " - " +
                                             std::strerror(EADDRINUSE) +
                                             "\r\nNão foi possível criar serviço na porta: " + m.Port());
    }
    EXPECT_FALSE(m.Ativo());
    ASSERT_EQ(linhas.size(), 1u);  // the header was written before the transport failed
    EXPECT_NE(linhas[0].find("ATIVAR - "), std::string::npos);
}

TEST(MTerPropriedades, AssociatingAScaleMovesItsPortOffTheSerialLine) {
    GarantirAplicacao();
    TBAL bal;
    TMTer m;
    // Attaching the scale rewrites its Porta to USB, and Balanca returns that same pointer.
    m.SetBalanca(&bal);
    EXPECT_EQ(bal.Porta(), "USB");
    EXPECT_EQ(m.Balanca(), &bal);
}

TEST(MTerTextos, WeightsInTheLogUseCommaAndThousandDots) {
    // Weights get four decimals, a comma as the decimal mark and a dot every three integer digits;
    // -0.00001 rounds to zero and is shown without a minus sign.
    const std::vector<std::pair<double, std::string>> casos = {
        {1234.5, "1.234,5000"},         {-9, "-9,0000"},     {0.35, "0,3500"}, {0, "0,0000"},
        {1234567.25, "1.234.567,2500"}, {-0.00001, "0,0000"}};
    for (const auto& [v, texto] : casos) EXPECT_EQ(FormatarPeso(v), texto) << v;
}

TEST(MTerTextos, LogTextIsSingleByte) {
    // UTF-8 input becomes one byte per character, as in the expected strings: Ã as 0xC3, ç as 0xE7
    // and the euro sign as 0x80. A character with no single-byte form becomes '?'.
    EXPECT_EQ(TextoParaAnsi("NÃO"), "N\xC3O");
    EXPECT_EQ(TextoParaAnsi("Balança €"),
              "Balan\xE7"
              "a \x80");
    EXPECT_EQ(TextoParaAnsi("\xE9\x01"), "\xE9\x01");  // raw bytes that are not UTF-8 stay
    EXPECT_EQ(TextoParaAnsi("中"), "?");
}

}  // namespace
}  // namespace sc::testing

namespace sc::testing {
namespace {

TEST(MTerLog, LinesReachTheFileWholeAndInOrderAndAHandledLineStaysOut) {
    GarantirAplicacao();
    QTemporaryDir dir;
    const std::string arquivo = dir.filePath("_MTer.log").toStdString();
    TMTer m;
    m.SetArqLog(arquivo);
    // The handler marks only the line "fora" as handled, so that line must never reach the file.
    m.SetOnGravarLog([](const std::string& l, bool& tratado) { tratado = l == "fora"; });
    for (int i = 0; i < 5000; ++i) m.GravaLog(i == 2500 ? "fora" : "linha " + std::to_string(i), false);
    // The file is read only after DescarregarLog, so the check sees every line that GravaLog was
    // given.
    m.DescarregarLog();
    std::ifstream in(arquivo, std::ios::binary);
    std::string linha;
    int esperada = 0;
    while (std::getline(in, linha)) {
        if (esperada == 2500) ++esperada;
        // Each line must end in " -- linha N" followed by a carriage return, because getline
        // strips only the newline of each CRLF ending; number 2500 is skipped for the handled
        // line.
        ASSERT_TRUE(linha.ends_with(" -- linha " + std::to_string(esperada) + "\r")) << linha;
        ++esperada;
    }
    // Reaching 5000 means 4999 lines read in order plus the one skip, so none were lost, split or
    // reordered.
    EXPECT_EQ(esperada, 5000);
}

}  // namespace
}  // namespace sc::testing
