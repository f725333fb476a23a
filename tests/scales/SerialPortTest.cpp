/*
 * Drives TBAL over a real pseudo-terminal, with FakeScale on the master side and the port opened
 * on the slave path. A thread in FakeScale records every byte the port writes. When a request
 * matches, it answers with the next queued reply; in stream mode it resends a frame every 200 ms.
 * The fixture builds a fresh scale, a log path in a temporary directory and a TBAL per test. The
 * tests check the weight, the number of requests sent, log lines, hang-up handling, raw TDevice
 * reads and the Qt monitoring timer.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ScaleTestUtil.h"
#include "scales/BALModelos.h"

namespace sc::test {
namespace {

// A scale on the far end of a pseudo-terminal pair. Each time its request arrives it answers with the
// next queued reply; in streaming mode it sends its frame over and over, as continuous-output scales do.
class FakeScale {
public:
    FakeScale() {
        char name[256] = {};
        // The slave's name fills the 256-byte buffer, and TBAL opens that path as its port.
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        path_ = name;
        termios tio{};
        ::tcgetattr(slave_, &tio);
        ::cfmakeraw(&tio);  // no echo of what the scale sends before the port is opened
        ::tcsetattr(slave_, TCSANOW, &tio);
        // Started last, so Run only ever sees an open master_ and a set-up slave.
        thread_ = std::thread([this] { Run(); });
    }
    // Stops and joins the thread before closing either descriptor, so Run never polls or writes a
    // closed fd. After HangUp, master_ is -1 and is not closed again.
    ~FakeScale() {
        stop_ = true;
        thread_.join();
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
    }

    const std::string& Path() const { return path_; }
    // Replaces both the request and the queue under the lock that Run holds while it matches. A
    // reply left over from an earlier call is discarded.
    void Answer(const std::string& request, std::deque<std::string> replies) {
        std::lock_guard lock(mutex_);
        request_ = request;
        replies_ = std::move(replies);
    }
    // An empty frame stops streaming. A frame is resent 200 ms after the previous one, not queued.
    void Stream(const std::string& frame) {
        std::lock_guard lock(mutex_);
        stream_ = frame;
    }
    // Called both from Run, which holds mutex_, and from the test thread, which does not. The
    // write result is discarded.
    void Send(const std::string& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }
    // Returns a copy, because Run appends to received_ on its own thread.
    std::string Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Ends the Run thread, then puts an empty thread in its place, so the destructor's join still
    // has something to join. Closing the master makes the slave side, and so the port, see the
    // line drop.
    void HangUp() {
        stop_ = true;
        thread_.join();
        thread_ = std::thread([] {});
        ::close(master_);
        master_ = -1;
    }

private:
    // Each pass waits up to 20 ms for input, so stop_ is checked at least that often.
    void Run() {
        std::string pending;
        auto nextFrame = std::chrono::steady_clock::now();
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0 && (p.revents & POLLIN)) {
                char buf[256];
                const ssize_t n = ::read(master_, buf, sizeof buf);
                if (n > 0) pending.append(buf, static_cast<size_t>(n));
            }
            std::lock_guard lock(mutex_);
            // Everything read is recorded, even with no request set. The tests count requests from
            // this record.
            received_ += pending;
            if (!request_.empty()) {
                // Each occurrence of the request consumes one queued reply, in order. For example,
                // two ENQs in one read answer the two replies " I   " and "00500" in turn. Once
                // the queue is empty, further requests get no answer.
                for (auto at = pending.find(request_); at != std::string::npos; at = pending.find(request_)) {
                    pending.erase(0, at + request_.size());
                    if (!replies_.empty()) {
                        Send(replies_.front());
                        replies_.pop_front();
                    }
                }
            }
            // Bytes after the last match are not kept for the next read.
            pending.clear();
            // A continuous-output scale sends a few frames a second.
            if (!stream_.empty() && std::chrono::steady_clock::now() >= nextFrame) {
                Send(stream_);
                nextFrame = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
            }
        }
    }

    int master_ = -1, slave_ = -1;
    std::string path_;
    std::thread thread_;
    // Atomic because the test thread sets it while Run reads it without the mutex.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string request_, stream_, received_;
    std::deque<std::string> replies_;
};

// Reads in binary, so the "\r\n" line ends the log assertions search for are kept as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Members are destroyed in reverse order: bal closes its port before scale closes the pty, and sep
// restores the separator last.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override {
        bal.SetPorta(scale.Path());
        // Only the path is set here. Tests that want a log call SetArqLOG(log) themselves.
        log = QDir(dir.path()).filePath("_LogBal.txt").toStdString();
    }

    ScopedSeparator sep{'.'};
    FakeScale scale;
    QTemporaryDir dir;
    std::string log;
    TBAL bal;
};

TEST_F(SerialPort, ToledoAnswersItsRequest) {
    bal.SetModelo(TBALModelo::balToledo);
    bal.SetArqLOG(log);
    scale.Answer(kENQ, {kSTX + "001234" + kETX});
    double recebido = 0;
    std::string resposta;
    // OnLePeso receives the weight together with the raw reply, control bytes included.
    bal.SetOnLePeso([&](double p, const std::string& r) { recebido = p, resposta = r; });

    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 1.234);
    EXPECT_DOUBLE_EQ(recebido, 1.234);
    EXPECT_EQ(resposta, kSTX + "001234" + kETX);
    // The scale was never activated, and LePeso leaves it inactive.
    EXPECT_FALSE(bal.Ativo());
    EXPECT_EQ(scale.Received(), kENQ);

    const std::string texto = ReadFile(log);
    // The log writes control bytes as bracketed names and ends each line with "\r\n".
    EXPECT_NE(texto.find(" TX -> [ENQ]\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find(" RX <- [STX]001234[ETX]\r\n"), std::string::npos) << texto;
    EXPECT_NE(texto.find("              UltimoPesoLido: 1.234 - Resposta: [STX]001234[ETX] - Protocolo: "
                         "Protocolo B\r\n"),
              std::string::npos)
        << texto;
}

TEST_F(SerialPort, GenericModelAsksAgainWhileUnstable) {
    // No model is set, so the default model reads window 1..5. " I   " gives unstable and a second
    // ENQ, and "00500" gives 0.5.
    bal.SetPosIni(1);
    bal.SetPosFim(5);
    scale.Answer(kENQ, {" I   ", "00500"});
    EXPECT_DOUBLE_EQ(bal.LePeso(5000), 0.5);
    EXPECT_EQ(scale.Received(), kENQ + kENQ);
}

// The models of the table read by their rule: one that waits asks again while the scale says "unstable";
// the others give the first reply's weight or code.
TEST_F(SerialPort, TableModelsReadByTheirRule) {
    struct Case {
        TBALModelo modelo;
        std::deque<std::string> replies;
        double want;
        std::size_t requests;
    } cases[] = {
        {TBALModelo::balFilizola, {kSTX + "I" + kETX, kSTX + "01.234" + kETX}, 1.234, 2},
        {TBALModelo::balRinnert, {"+I", "+0001.5" + kETX}, 1.5, 2},
        {TBALModelo::balSaturno, {"I", "12.5E"}, -1, 1},
        {TBALModelo::balDigitron, {"I", kSTX + "150" + kETX}, -1, 1},
    };
    for (const auto& c : cases) {
        bal.SetModelo(c.modelo);
        // Received() keeps growing across cases, so only the bytes sent for this case are
        // compared.
        const std::size_t antes = scale.Received().size();
        scale.Answer(kENQ, c.replies);
        EXPECT_DOUBLE_EQ(bal.LePeso(3000), c.want) << TBALModeloNome(c.modelo);
        EXPECT_EQ(scale.Received().substr(antes), std::string(c.requests, kENQ[0])) << TBALModeloNome(c.modelo);
    }
}

TEST_F(SerialPort, SilentScaleIsNoReply) {
    bal.SetModelo(TBALModelo::balToledo);
    EXPECT_DOUBLE_EQ(bal.LePeso(300), -9);
    EXPECT_EQ(bal.UltimaResposta(), "");
}

// Only the last three of five readings count. "3.5" three times gives 3.5, while 3, 3, 3, 4, 3
// ends with disagreeing readings and gives -1. With four readings the 400 ms timeout gives -9.
TEST_F(SerialPort, FiveReadingModelsNeedTheLastThreeToAgree) {
    struct Case {
        TBALModelo modelo;
        std::string readings;
        double want;
    } cases[] = {
        {TBALModelo::balToledo2180, "`1\r`2\r`3.5\r`3.5\r`3.5\r", 3.5},
        {TBALModelo::balToledo2180, "`3\r`3\r`3\r`4\r`3\r", -1},
        {TBALModelo::balToledoTi420, "`000002\r`000002\r`000002\r`000002\r`000002\r", 2},
        {TBALModelo::balToledoTi420, "`1\r`1\r`1\r`1\r", -9},  // the fifth never comes
    };
    for (const auto& c : cases) {
        bal.SetModelo(c.modelo);
        scale.Answer(kENQ, {c.readings});
        EXPECT_DOUBLE_EQ(bal.LePeso(400), c.want) << TBALModeloNome(c.modelo) << " " << c.readings;
    }
    // Only the last case ran into the timeout, and its reply text is the one that is kept.
    EXPECT_NE(bal.UltimaResposta().find("Tempo esgotado"), std::string::npos);
}

TEST_F(SerialPort, FourReadingModelNeedsTheLastThreeToAgree) {
    bal.SetModelo(TBALModelo::balLucasTec);
    bal.SetArqLOG(log);
    const std::string um = "L: 1.000 kg L T: 0 kg T B: 1.000 kg B 0\r";
    const std::string dois = "L: 2.000 kg L T: 0 kg T B: 2.000 kg B 0\r";
    // Each request gets four readings, and the last three decide. The first batch ends with three
    // 1.000 readings and gives 1. The second ends with 1, 2, 1 and gives -1, which the log records
    // with the reply text.
    scale.Answer(kENQ, {dois + um + um + um, um + um + dois + um});
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), 1);
    EXPECT_DOUBLE_EQ(bal.LePeso(1000), -1);
    EXPECT_NE(ReadFile(log).find("UltimoPesoLido: -1 , Resposta: L: 1.000 kg L"), std::string::npos);
}

// Continuous-output scales are read without a request.
TEST_F(SerialPort, StreamingScalesAreReadWithoutRequest) {
    bal.SetModelo(TBALModelo::balLibratek);
    // Window 7..9 picks " 0001.234" out of "ST,GS, 0001.234kg", which gives 1.234.
    bal.SetPosIni(7);
    bal.SetPosFim(9);
    bal.SetArqLOG(log);
    scale.Stream("ST,GS, 0001.234kg\r\n");
    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 1.234);
    EXPECT_NE(ReadFile(log).find("UltimoPesoLido: 1.234 , Resposta: 0001.234"), std::string::npos);

    scale.Stream(kSOH + " 2.5E" + kSTX);
    bal.SetModelo(TBALModelo::balLider);
    EXPECT_DOUBLE_EQ(bal.LePeso(2000), 2.5);
    // Neither streaming model wrote a single byte to the scale.
    EXPECT_EQ(scale.Received(), "");
}

// A line that hangs up: reading it is "no reply"; the request cannot be written and fails to the caller,
// which still finds the scale as it was.
TEST_F(SerialPort, HangUp) {
    bal.SetModelo(TBALModelo::balMicheletti);
    bal.Ativar();
    scale.HangUp();
    // With the master closed, LeSerial gets nothing, and the weight becomes the "no reply" code
    // -9.
    bal.BAL().LeSerial(500);
    EXPECT_DOUBLE_EQ(bal.UltimoPesoLido(), -9);
    bal.SetMonitorarBalanca(true);
    // The request write fails and throws DeviceError to the caller. The next two checks show that
    // the active and monitoring flags are left as they were.
    EXPECT_THROW(bal.LePeso(500), DeviceError);
    EXPECT_TRUE(bal.Ativo());
    EXPECT_TRUE(bal.MonitorarBalanca());
    bal.Desativar();
}

TEST_F(SerialPort, DeviceReadUpToTerminatorKeepsTheRest) {
    TDevice& d = bal.Device();
    d.Open();
    scale.Send("abc\rdef\rgh");
    // Read with a terminator returns the text before it, without the terminator, and keeps the
    // rest buffered. Read without one returns what remains, here "gh". With nothing arriving
    // within 50 ms, Read throws.
    EXPECT_EQ(d.Read(1000, "\r"), "abc");
    EXPECT_EQ(d.Read(1000, "\r"), "def");
    EXPECT_EQ(d.Read(1000), "gh");
    EXPECT_THROW(d.Read(50, "\r"), DeviceError);
    scale.Send("xyz");
    while (d.BytesAvailable() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    d.DiscardInput();
    EXPECT_EQ(d.BytesAvailable(), 0);
    d.Write("out");
    d.Close();
    EXPECT_FALSE(d.IsOpen());
}

// Creates at most one QCoreApplication per process and reuses one that already exists. argc and
// argv are static because Qt keeps references to them for the life of the application.
QCoreApplication& App() {
    static int argc = 1;
    static char arg0[] = "test_scales";
    static char* argv[] = {arg0, nullptr};
    static auto* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Monitoring: the timer finds bytes waiting, reads them and raises OnLePeso.
TEST_F(SerialPort, MonitoringTimerReportsUnrequestedWeights) {
    App();
    bal.SetModelo(TBALModelo::balToledo);
    bal.SetIntervalo(20);
    bal.Ativar();
    bal.SetMonitorarBalanca(true);
    std::vector<double> pesos;
    // Turns monitoring off and quits after the first weight, so exactly one value is collected,
    // 0.5 from the STX 000500 ETX frame.
    bal.SetOnLePeso([&](double p, const std::string&) {
        pesos.push_back(p);
        bal.SetMonitorarBalanca(false);
        QCoreApplication::quit();
    });
    scale.Send(kSTX + "000500" + kETX);
    // A guard, not a timing assertion. It dies with the test: a single-shot left pending would end the
    // loop of a later run in this process (--gtest_repeat) at once, before its weight comes.
    QTimer guarda;
    guarda.setSingleShot(true);
    QObject::connect(&guarda, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guarda.start(10000);
    // Returns when the handler or the 10 s guard calls quit. After the guard, pesos stays empty
    // and the ASSERT fails.
    QCoreApplication::exec();
    ASSERT_EQ(pesos, std::vector<double>{0.5});
    EXPECT_TRUE(bal.Ativo());
    bal.Desativar();
}

}  // namespace
}  // namespace sc::test
