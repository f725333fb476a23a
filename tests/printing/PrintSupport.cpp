/*
 * Shared helpers for the printing tests. A global gtest environment creates one QApplication
 * before any test runs. PDFs are read back by running poppler's pdftotext and pdfinfo through
 * QProcess. Also here are small binary file read/write wrappers, a DataTable builder for reports
 * fed without a database, and an in-memory JPEG encoder. There are two process runners: Run
 * returns standard output, or a bracketed failure text after a 60 s limit. Tool merges both output
 * channels, forces the C locale, and returns the exit code, or -1 when the tool is still running
 * after 30 s.
 */
#include "PrintSupport.h"

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <QApplication>
#include <QProcess>
#include <fstream>
#include <sstream>

namespace sc::testing {
namespace {

// Fonts, pictures and the pickers need an application object; the suite runs offscreen.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // static because QApplication keeps references to argc and argv, so they must outlive
        // SetUp.
        static int argc = 1;
        static char name[] = "test_printing";
        static char* argv[] = {name, nullptr};
        // Creates an application only when none exists yet; the pointer is kept, not deleted.
        if (!QCoreApplication::instance()) app_ = new QApplication(argc, argv);
    }

private:
    QApplication* app_ = nullptr;
};

// Registered during static initialisation, so it runs before the first test; gtest takes ownership
// of the environment object.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string Run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    // A timeout or non-zero exit returns "<program failed: stderr>" instead of throwing. Text
    // checks then fail showing the tool's own error.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return "<" + program.toStdString() + " failed: " + p.readAllStandardError().toStdString() + ">";
    return p.readAllStandardOutput().toStdString();
}

}  // namespace

std::string PdfText(const std::string& path) {
    return Run("pdftotext", {"-layout", QString::fromStdString(path), "-"});
}

int PdfPages(const std::string& path) {
    const std::string info = Run("pdfinfo", {QString::fromStdString(path)});
    // Searches pdfinfo's output for the "Pages:" line. -1 covers a missing line, including Run's
    // failure text.
    const auto at = info.find("Pages:");
    if (at == std::string::npos) return -1;
    // Skips the 6 characters of "Pages:"; stoi ignores the padding spaces and stops at the
    // newline, so "Pages:          3\n" gives 3.
    return std::stoi(info.substr(at + 6));
}

report::DataTable Table(std::vector<std::string> columns, std::vector<std::vector<db::Value>> rows) {
    report::DataTable t;
    t.columns = std::move(columns);
    t.rows = std::move(rows);
    return t;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

std::string MakeJpeg(int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    // Three RGB components per pixel; the row buffer below is sized to match, width * 3 bytes.
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    // Every pixel gets the same colour, and the one row is written for each scanline, so the image
    // is a single solid block.
    for (int x = 0; x < width; ++x) row[x * 3] = 200, row[x * 3 + 1] = 30, row[x * 3 + 2] = 30;
    // next_scanline advances with each written line until it reaches image_height.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The encoded bytes are copied out before the compressor is destroyed and the buffer that
    // jpeg_mem_dest allocated is freed.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return out;
}

int Tool(const QString& program, const QStringList& args, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C keeps the tool's messages untranslated so callers can compare them as fixed text.
    env.insert("LC_ALL", "C");
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(30000)) return -1;
    // Output is read only when the caller asks for it; with merged channels it holds stdout and
    // stderr together.
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

}  // namespace sc::testing
