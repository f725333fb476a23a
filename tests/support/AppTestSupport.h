/*
 * Shared fixtures for application-level tests: a single QApplication, a throwaway folder with
 * whole-file read and write, a guard that silences and clears the operator log, a settings reset,
 * recording fakes of the terminal window and the REST server, and a JPEG generator. The fakes push
 * event strings into a vector the test owns and points them at, so a test can assert the order of
 * switch, start, stop and release steps. Their failure strings let a test make the next
 * activation, load or start throw.
 */
#pragma once

#include <jpeglib.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppPaths.h"
#include "core/Log.h"
#include "core/Modules.h"
#include "core/Settings.h"

namespace sc::test {

// One application object for the whole suite (the offscreen platform, set by the test main).
inline QApplication& App() {
    // argc and argv are static because QApplication keeps references to them for its whole life;
    // the object is built on the first call and never deleted, so it outlives every test.
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A fresh folder that stands for the executable's folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the
        // template is a mutable std::string; on failure it throws, so no test runs without its
        // folder.
        std::string tmpl = (std::filesystem::temp_directory_path() / "sc-app-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    // binary and trunc write the text byte for byte and replace any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // rdbuf copies the whole file in one step; a file that cannot be opened yields an empty
    // string.
    text << in.rdbuf();
    return text.str();
}

// The operator's log from a clean start, without the copy to standard error.
class LogCapture {
public:
    LogCapture() {
        // Echo is switched off before clearing, so nothing this test logs reaches standard error.
        // The destructor switches echo back on unconditionally, whatever it was before.
        LogSink::Instance().SetEchoToStderr(false);
        LogSink::Instance().Clear();
    }
    ~LogCapture() { LogSink::Instance().SetEchoToStderr(true); }
    std::vector<std::string> Lines() const { return LogSink::Instance().Lines(); }
    void Clear() { LogSink::Instance().Clear(); }
};

inline void ResetSettings() {
    SettingsStore::Instance().Replace(Settings{});
}

// The terminal window as the main window and Conf.ini use it, recording what is done to it.
class FakeTerminalWindow : public TerminalWindow {
public:
    // Owned by the test; when null, the events are simply not recorded.
    std::vector<std::string>* events = nullptr;
    int modelo = 0;
    int balanca = -1;
    std::string serial = "0";
    std::string serialPeso = "0";
    std::string caption = "Ativar";
    std::string switchFailure;  // ClickSwitch throws this when not empty
    std::string flowFailure;    // CarregarTerminais throws this when not empty
    int cargas = 0, fluxos = 0, modais = 0;

    // Destruction is recorded as an event, so tests can check when the window is released relative
    // to REST.
    ~FakeTerminalWindow() override { Record("release FrmTeclado"); }
    int ModeloIndex() const override { return modelo; }
    // Only 0 to 4 are kept; any other index, such as 7 or -3, is stored as -1.
    void SetModeloIndex(int index) override { modelo = (index >= 0 && index <= 4) ? index : -1; }
    std::vector<std::string> BalancaEntries() const override {
        return {"balNenhum", "balFilizola", "balToledo", "balToledo2090", "balUrano"};
    }
    int BalancaIndex() const override { return balanca; }
    void SetBalancaIndex(int index) override { balanca = index; }
    std::string SerialText() const override { return serial; }
    void SetSerialText(const std::string& text) override { serial = text; }
    void SetSerialPesoText(const std::string& text) override { serialPeso = text; }
    std::string SwitchCaption() const override { return caption; }
    // The switch is recorded first, and the caption flips before the throw, so a failed activation
    // still leaves the switch showing Desativar.
    void ClickSwitch() override {
        Record("switch");
        if (caption == "Ativar") {
            caption = "Desativar";
            if (!switchFailure.empty()) throw std::runtime_error(switchFailure);
        } else {
            caption = "Ativar";
        }
    }
    void CarregarTerminais() override {
        ++cargas;
        if (!flowFailure.empty()) throw std::runtime_error(flowFailure);
    }
    void IniciarFluxoVendas() override { ++fluxos; }
    void ShowModal() override { ++modais; }

private:
    void Record(const std::string& e) {
        if (events) events->push_back(e);
    }
};

class FakeRestServer : public RestServerControl {
public:
    std::vector<std::string>* events = nullptr;
    bool active = false;
    std::string startFailure;
    ~FakeRestServer() override {
        if (events) events->push_back("release REST");
    }
    void Start() override {
        // A failing start throws before active is set or an event is recorded, so the fake stays
        // inactive and no REST start is logged.
        if (!startFailure.empty()) throw std::runtime_error(startFailure);
        active = true;
        if (events) events->push_back("REST start");
    }
    void Stop() override {
        active = false;
        if (events) events->push_back("REST stop");
    }
    bool IsActive() const override { return active; }
};

// A small JPEG made by libjpeg itself.
inline std::string MakeJpeg(int width, int height) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // libjpeg's default error manager exits the process on a fatal error instead of throwing.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest lets libjpeg allocate the buffer and set size as it compresses, so both start
    // empty here.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(width * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // Red ramps across the row, green is fixed at 0x80 and blue follows the row number; at
            // width 4, x = 2 gives red 2*255/4 = 127.
            row[x * 3] = static_cast<unsigned char>(x * 255 / width);
            row[x * 3 + 1] = 0x80;
            row[x * 3 + 2] = static_cast<unsigned char>(cinfo.next_scanline);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    // The memory destination is complete only after finish, so the bytes are copied out before the
    // struct is destroyed and the buffer freed.
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    free(buffer);
    return bytes;
}

}  // namespace sc::test
