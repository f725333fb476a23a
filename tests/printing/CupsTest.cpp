#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <thread>

#include "PrintSupport.h"
#include "printing/PrinterSystem.h"
#include "printing/Report.h"

namespace sc {
namespace {

using sc::testing::PdfText;
using sc::testing::Tool;

// A CUPS queue of the PDF printer driver, made for one test and removed after it. Its renderer keeps
// the text of the job readable in the PDF that the driver writes.
class CupsPdfQueue : public ::testing::Test {
protected:
    void SetUp() override {
        QString out;
        if (Tool("lpstat", {"-r"}, &out) != 0 || !out.contains("scheduler is running"))
            GTEST_SKIP() << "CUPS scheduler not running (tools/test.sh starts it)";
        name_ = QString("SC-TESTE-%1").arg(QCoreApplication::applicationPid());
        ASSERT_EQ(Tool("lpadmin",
                       {"-p", name_, "-E", "-v", "cups-pdf:/", "-m", "lsb/usr/cups-pdf/CUPS-PDF_noopt.ppd",
                        "-o", "pdftops-renderer-default=pdftocairo"},
                       &out),
                  0)
            << out.toStdString();
    }
    void TearDown() override {
        if (!name_.isEmpty()) Tool("lpadmin", {"-x", name_});
    }

    // The driver writes each job into the submitting user's PDF folder, named after the job's title. It
    // writes the file in place: the file is whole once the end-of-file mark of its trailer is there, which
    // on a loaded machine may be well after its first bytes.
    static QString WaitForOutput(const QString& title) {
        const QDir dir(QDir::homePath() + "/PDF");
        for (int i = 0; i < 240; ++i) {
            for (const QFileInfo& f : dir.entryInfoList({"*.pdf"}, QDir::Files))
                if (f.fileName().startsWith(title) && Whole(f.absoluteFilePath())) return f.absoluteFilePath();
            QThread::msleep(250);
        }
        return {};
    }
    static bool Whole(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || f.size() == 0) return false;
        f.seek(std::max<qint64>(0, f.size() - 64));
        return f.readAll().contains("%%EOF");
    }

    std::string RenderTicket(QTemporaryDir& dir) {
        report::Report r;
        r.LoadFromText(R"(<report><band type="title" height="12">
            <text x="0" y="0" w="70" h="6" size="12" bold="true">COZINHA Mesa 9</text>
            <text x="0" y="6" w="70" h="5">2x Moqueca de peixe</text></band></report>)");
        r.PrepareReport({});
        const std::string pdf = dir.filePath("job.pdf").toStdString();
        r.ExportPdf(pdf);
        return pdf;
    }

    QString name_;
};

TEST_F(CupsPdfQueue, JobGoesThroughCupsAndComesOutWithItsText) {
    CupsPrinterSystem cups;
    const auto printers = cups.Printers();
    EXPECT_NE(std::find(printers.begin(), printers.end(), name_.toStdString()), printers.end());

    QTemporaryDir dir;
    const QString title = QString("ticket%1").arg(QCoreApplication::applicationPid());
    cups.Submit({name_.toStdString(), RenderTicket(dir), 1, title.toStdString()});
    const QString out = WaitForOutput(title);
    ASSERT_FALSE(out.isEmpty()) << "no PDF from the CUPS queue";
    const std::string text = PdfText(out.toStdString());
    EXPECT_NE(text.find("COZINHA Mesa 9"), std::string::npos) << text;
    EXPECT_NE(text.find("2x Moqueca de peixe"), std::string::npos) << text;
    QFile::remove(out);
}

// A stopped queue, a queue that rejects jobs and an unknown printer: each refuses with its reason, at once.
TEST_F(CupsPdfQueue, RefusedJobsRaiseTheirReason) {
    CupsPrinterSystem cups;
    QTemporaryDir dir;
    const std::string pdf = RenderTicket(dir);
    const std::string queue = name_.toStdString();

    ASSERT_EQ(Tool("cupsdisable", {name_}), 0);
    try {
        cups.Submit({queue, pdf, 1, "parada"});
        FAIL() << "a stopped queue accepted the job";
    } catch (const PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("está parada"), std::string::npos) << e.what();
    }
    QString jobs;
    Tool("lpstat", {"-o", name_}, &jobs);
    EXPECT_TRUE(jobs.trimmed().isEmpty()) << "a refused job was left in the queue: " << jobs.toStdString();

    ASSERT_EQ(Tool("cupsenable", {name_}), 0);
    ASSERT_EQ(Tool("cupsreject", {name_}), 0);
    try {
        cups.Submit({queue, pdf, 1, "rejeitada"});
        FAIL() << "a rejecting queue accepted the job";
    } catch (const PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("recusou o trabalho"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("not accepting jobs"), std::string::npos) << e.what();
    }

    try {
        cups.Submit({"SC-NAO-EXISTE", pdf, 1, "nenhuma"});
        FAIL() << "an unknown printer accepted the job";
    } catch (const PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("Impressora não encontrada: SC-NAO-EXISTE"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace sc
