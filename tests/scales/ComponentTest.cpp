/*
 * Checks the TBAL scale component and its TDevice port. Each model index maps to a model object
 * (TBALClass or a subclass), a display name and an enum name. SetModelo replaces that object only
 * when the index changes and only while the scale is inactive. The port name "DLL" routes writes
 * to a send hook and carries no input, so requests, logging and reads can be tested without
 * hardware. The remaining tests cover how COM names map to device paths and how opening or using
 * an invalid port fails.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <regex>
#include <sstream>

#include "ScaleTestUtil.h"
#include "scales/BALModelos.h"

namespace sc::test {
namespace {

// Binary mode keeps the CR LF pairs of the log intact for exact comparisons.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Display names repeat across indices (Urano, Generica), so only the enum name returned by
// TBALModeloNome is checked for a round trip back to its index. An unknown name gives no model,
// and index 33, past the table, has no enum name.
TEST(ModelTable, EveryIndexGivesItsClassAndDisplayName) {
    const char* names[kTBALModeloCount] = {
        "Generica",
        "Filizola",
        "Toledo",
        "Toledo 2090",
        "Toledo 2180",
        "Urano",
        "LucasTec",
        "Magna",
        "Digitron",
        "Magellan",
        "Urano",
        "Lider",
        "Rinnert",
        "Muller",
        "Saturno",
        "AFTS",
        "Generica",
        "Libratek",
        "Micheletti",
        "Alfa",
        "Toledo 9091 8530 8540",
        "Weightech WT1000",
        "Marel",
        "Weightech WT3000_ABS",
        "Toledo 2090N",
        "Toledo BCS21",
        "Precision",
        "Digitron_UL",
        "Libratek WT3000IR",
        "Toledo Ti420",
        "WeightechWT27R_ETH",
        "Capital",
        "Marte",
    };
    for (int i = 0; i < kTBALModeloCount; ++i) {
        TBAL bal;
        bal.SetModelo(static_cast<TBALModelo>(i));
        EXPECT_EQ(bal.ModeloStr(), names[i]) << i;
        EXPECT_EQ(static_cast<int>(bal.Modelo()), i);
        const auto nome = TBALModeloNome(static_cast<TBALModelo>(i));
        EXPECT_EQ(TBALModeloDeNome(nome), static_cast<TBALModelo>(i)) << nome;
    }
    EXPECT_EQ(TBALModeloNome(TBALModelo::balToledo), "balToledo");
    EXPECT_EQ(TBALModeloNome(TBALModelo::balWeightechWT27R_ETH), "balWeightechWT27R_ETH");
    EXPECT_FALSE(TBALModeloDeNome("balInexistente"));
    EXPECT_EQ(TBALModeloNome(static_cast<TBALModelo>(33)), "");
}

// Setting Toledo first proves the object is replaced. Generic indices and out-of-range ones all
// get the base class, yet Modelo() still reports the raw index given.
TEST(ModelChange, GenericIndicesAndOutOfRangeGiveTheBaseModel) {
    for (int i : {0, 16, 33, 200, -1}) {
        TBAL bal;
        bal.SetModelo(TBALModelo::balToledo);
        bal.SetModelo(static_cast<TBALModelo>(i));
        // typeid on the reference gives the dynamic type, so a subclass would not pass.
        EXPECT_EQ(typeid(bal.BAL()), typeid(TBALClass)) << i;
        EXPECT_EQ(bal.ModeloStr(), "Generica");
        EXPECT_EQ(static_cast<int>(bal.Modelo()), i);
    }
}

// Setting the same index again must keep the same object at the same address.
TEST(ModelChange, SameIndexKeepsTheObject) {
    TBAL bal;
    bal.SetModelo(TBALModelo::balMagellan);
    TBALClass* antes = &bal.BAL();
    bal.SetModelo(TBALModelo::balMagellan);
    EXPECT_EQ(&bal.BAL(), antes);
}

// PosIni, PosFim and ArqLOG set on TBAL before SetModelo survive model creation and later model
// changes. Without them the window stays at 0.
TEST(ModelChange, KeptWindowAndLogReplaceWhatCreationSet) {
    TBAL privada;  // as a terminal connection makes it: no window
    privada.SetModelo(TBALModelo::balLibratek);
    EXPECT_EQ(privada.PosIni(), 0);
    EXPECT_EQ(privada.PosFim(), 0);

    TBAL bal1;  // as the terminal window's scale is set up
    bal1.SetPosIni(1);
    bal1.SetPosFim(5);
    bal1.SetArqLOG("_LogBal.txt");
    bal1.SetModelo(TBALModelo::balLibratek);
    EXPECT_EQ(bal1.PosIni(), 1);
    EXPECT_EQ(bal1.PosFim(), 5);
    EXPECT_EQ(bal1.ArqLOG(), "_LogBal.txt");
    bal1.SetModelo(TBALModelo::balToledo);
    EXPECT_EQ(bal1.PosIni(), 1);
    EXPECT_EQ(bal1.ArqLOG(), "_LogBal.txt");
}

// The "DLL" port lets the scale activate without a device. A different model while active throws
// and keeps both the object and the index. Setting the same model is allowed, and a change works
// again after Desativar.
TEST(ModelChange, RefusedWhileActiveAndTheOldModelStays) {
    TBAL bal;
    bal.SetPorta("DLL");
    bal.SetModelo(TBALModelo::balToledo);
    bal.Ativar();
    ASSERT_TRUE(bal.Ativo());
    TBALClass* antes = &bal.BAL();
    try {
        bal.SetModelo(TBALModelo::balFilizola);
        FAIL() << "model change while active";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Não é possível mudar o Modelo com BAL Ativo");
    }
    EXPECT_EQ(&bal.BAL(), antes);
    EXPECT_EQ(bal.Modelo(), TBALModelo::balToledo);
    bal.SetModelo(TBALModelo::balToledo);  // same model: nothing to refuse
    bal.Desativar();
    bal.SetModelo(TBALModelo::balFilizola);
    EXPECT_EQ(bal.ModeloStr(), "Filizola");
}

// A model object built without its TBAL throws at construction.
TEST(ModelChange, AModelNeedsItsScaleComponent) {
    try {
        TBALClass modelo(nullptr);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Essa Classe deve ser instanciada por TBAL");
    }
}

TEST(Component, DefaultsAfterCreation) {
    TBAL bal;
    EXPECT_EQ(bal.Modelo(), TBALModelo::balNenhum);
    EXPECT_EQ(bal.ModeloStr(), "Generica");
    EXPECT_EQ(bal.Porta(), "COM1");
    EXPECT_EQ(bal.Intervalo(), 200);
    EXPECT_FALSE(bal.MonitorarBalanca());
    EXPECT_FALSE(bal.Ativo());
    EXPECT_EQ(bal.ArqLOG(), "");
    EXPECT_EQ(bal.Device().TimeOut(), 1);
}

// The request each model writes, captured on the hook port as a terminal connection installs it.
TEST(Requests, EachModelWritesItsRequestToTheHook) {
    // The hook records each Write separately, so Marte's ENQ and "D05" are two writes, and
    // Precision sends nothing.
    const std::vector<std::string> enq{kENQ};
    struct Case {
        TBALModelo modelo;
        std::vector<std::string> writes;
    } cases[] = {
        {TBALModelo::balNenhum, enq},           {TBALModelo::balToledo, enq},
        {TBALModelo::balToledo2090, enq},       {TBALModelo::balFilizola, enq},
        {TBALModelo::balLibratekWT3000IR, enq}, {TBALModelo::balMagna, {"P"}},
        {TBALModelo::balMagellan, {"W"}},       {TBALModelo::balPrecision, {}},
        {TBALModelo::balMarte, {kENQ, "D05"}},
    };
    // A fresh component per case, with the model set before the port, as a terminal connection
    // does.
    for (const auto& c : cases) {
        TBAL bal;
        bal.SetModelo(c.modelo);
        bal.SetPorta("DLL");
        std::vector<std::string> escritos;
        bal.Device().SetSendHook([&](const std::string& b) { escritos.push_back(b); });
        bal.SolicitarPeso();  // no activation needed on the hook port
        EXPECT_EQ(escritos, c.writes) << TBALModeloNome(c.modelo);
        EXPECT_FALSE(bal.Ativo());
    }
}

// Each request is logged as " - HH:MM:SS:mmm TX -> " plus its LogForm and CR LF. regex_match must
// cover the whole file, so these two lines are all there is. The kept ArqLOG lets both models
// append to the same file.
TEST(Logging, RequestLineIsTranslatedAndTimeStamped) {
    QTemporaryDir dir;
    const std::string arq = QDir(dir.path()).filePath("_LogBal.txt").toStdString();
    TBAL bal;
    bal.SetPorta("DLL");
    bal.SetArqLOG(arq);
    bal.SetModelo(TBALModelo::balMarte);
    bal.SolicitarPeso();
    bal.SetModelo(TBALModelo::balMagna);
    bal.SolicitarPeso();
    const std::string log = ReadFile(arq);
    // Marte logs only its ENQ, not the "D05" that follows.
    EXPECT_TRUE(std::regex_match(log, std::regex(" - \\d\\d:\\d\\d:\\d\\d:\\d{3} TX -> \\[ENQ\\]\r\n"
                                                 " - \\d\\d:\\d\\d:\\d\\d:\\d{3} TX -> P\r\n")))
        << log;
}

// The working directory is moved to an empty temporary one, and the inner block destroys the scale
// before the check. Any log written on request, reply or destruction would therefore show up as a
// file.
TEST(Logging, NoLogFileWithoutArqLog) {
    QTemporaryDir dir;
    const QString antes = QDir::currentPath();
    QDir::setCurrent(dir.path());
    {
        TBAL bal;
        bal.SetPorta("DLL");
        bal.SetModelo(TBALModelo::balToledo);
        bal.SolicitarPeso();
        bal.InterpretarRepostaPeso("001234");
    }
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    QDir::setCurrent(antes);
}

// A log that cannot be opened must not stop the request.
TEST(Logging, UnwritableLogIsIgnored) {
    TBAL bal;
    bal.SetPorta("DLL");
    bal.SetArqLOG("/nonexistent-dir/_LogBal.txt");
    EXPECT_NO_THROW(bal.SolicitarPeso());
}

// The header opens with CR LF and a line of 80 dashes before "ATIVAR - ", and the port name is
// padded with spaces. The last 86 characters are CR LF, 80 dashes, CR LF and CR LF (2 + 80 + 2 +
// 2).
TEST(Logging, ActivationHeaderNamesModelAndPort) {
    QTemporaryDir dir;
    const std::string arq = QDir(dir.path()).filePath("log.txt").toStdString();
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    bal.SetPorta("DLL");
    bal.SetArqLOG(arq);
    bal.Ativar();
    const std::string log = ReadFile(arq);
    const std::string linha(80, '-');
    // rfind at position 0 tests whether the log starts with this text.
    EXPECT_EQ(log.rfind("\r\n" + linha + "\r\nATIVAR - ", 0), 0u) << log;
    EXPECT_NE(log.find(" - Modelo: Toledo - Porta: DLL         Device: "), std::string::npos) << log;
    EXPECT_EQ(log.substr(log.size() - 86), "\r\n" + linha + "\r\n\r\n");
}

// The hook port carries no input: a direct read through it is "no reply".
TEST(DirectRead, HookPortGivesNoReply) {
    // LePeso sends exactly one request, gets no reply, and gives -9 both as its result and to the
    // OnLePeso callback. It then leaves the scale inactive, as it found it.
    TBAL bal;
    bal.SetModelo(TBALModelo::balToledo);
    bal.SetPorta("DLL");
    int pedidos = 0;
    bal.Device().SetSendHook([&](const std::string&) { ++pedidos; });
    double recebido = 0;
    bal.SetOnLePeso([&](double peso, const std::string&) { recebido = peso; });
    EXPECT_DOUBLE_EQ(bal.LePeso(50), -9);
    EXPECT_DOUBLE_EQ(recebido, -9);
    EXPECT_EQ(pedidos, 1);
    EXPECT_FALSE(bal.Ativo());  // it was inactive before the read
}

// When activation fails inside LePeso, the DeviceError reaches the caller, and both Ativo and
// MonitorarBalanca keep their earlier values.
TEST(DirectRead, ActivationFailureLeavesTheScaleAsItWas) {
    TBAL bal;
    bal.SetPorta("/nonexistent/ttyS99");
    bal.SetMonitorarBalanca(true);
    EXPECT_THROW(bal.LePeso(50), DeviceError);
    EXPECT_FALSE(bal.Ativo());
    EXPECT_TRUE(bal.MonitorarBalanca());
}

// Writes reach the hook even before Open, including the NUL byte, which is why the string length 3
// is given. After Open there is nothing to read, and Read throws.
TEST(Device, HookPortHandsBytesToTheHook) {
    TDevice d;
    d.SetName("DLL");
    std::string got;
    d.SetSendHook([&](const std::string& b) { got += b; });
    d.Write(std::string("\x05\x00P", 3));
    EXPECT_EQ(got, std::string("\x05\x00P", 3));
    EXPECT_FALSE(d.IsOpen());
    d.Open();
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(d.BytesAvailable(), 0);
    EXPECT_NO_THROW(d.DiscardInput());
    EXPECT_THROW(d.Read(10), DeviceError);
    d.SetName("COM2");  // renaming closes
    EXPECT_FALSE(d.IsOpen());
}

// COMn maps to the template with n-1, ignoring case, and a path starting with "/" is used as is.
// COM0, non-numeric COM names and other names have no path. The template is shared by all devices,
// so it is restored at the end.
TEST(Device, PortNamesMapToDevicePaths) {
    TDevice d;
    const std::string antes = TDevice::ComPathTemplate();
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {{"COM1", "/dev/ttyS0"},
                 {"com12", "/dev/ttyS11"},
                 {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                 {"COM0", ""},
                 {"COMx", ""},
                 {"USB", ""},
                 {"DLL", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        d.SetName(c.name);
        EXPECT_EQ(d.DevicePath(), c.path) << c.name;
    }
    TDevice::SetComPathTemplate("/dev/ttyUSB{n}");
    d.SetName("COM2");
    EXPECT_EQ(d.DevicePath(), "/dev/ttyUSB1");
    TDevice::SetComPathTemplate(antes);
}

// A name without a path fails on Open, Write and Read. A missing path, and /dev/null, which exists
// but is not a serial line, both fail to open and leave the device closed.
TEST(Device, ClosedOrInvalidPortsFail) {
    TDevice d;
    d.SetName("USB");
    EXPECT_THROW(d.Open(), DeviceError);
    EXPECT_THROW(d.Write("x"), DeviceError);
    EXPECT_THROW(d.Read(10), DeviceError);
    d.SetName("/nonexistent/ttyS0");
    EXPECT_THROW(d.Open(), DeviceError);
    d.SetName("/dev/null");  // not a serial line
    EXPECT_THROW(d.Open(), DeviceError);
    EXPECT_FALSE(d.IsOpen());
}

}  // namespace
}  // namespace sc::test
