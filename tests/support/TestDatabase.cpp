#include "support/TestDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/Settings.h"
#include "db/Database.h"
#include "db/Pool.h"

namespace sc::test {
namespace {

std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

// The embedded engine keeps its lock files in /tmp/firebird (firebird:firebird 0770, made by the
// Debian package). Root and members of the firebird group use it as it is; anyone else gets a
// lock folder of their own through FIREBIRD_LOCK, which the engine reads at its first use.
void PrepareEmbeddedEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("FIREBIRD_LOCK")) return;
        if (access("/tmp/firebird", W_OK | X_OK) == 0) return;
        if (errno != ENOENT || geteuid() != 0) {
            const std::string own = "/tmp/firebird-" + std::to_string(geteuid());
            mkdir(own.c_str(), 0700);
            setenv("FIREBIRD_LOCK", own.c_str(), 1);
        }
    });
}

std::string UniqueName() {
    static std::atomic<int> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return "sc-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 100000000);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw db::DbError("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool TestDatabase::OnServer() {
    return std::getenv("SC_TEST_FB_HOST") && *std::getenv("SC_TEST_FB_HOST");
}

std::string TestDatabase::FixturesDir() {
    return SC_FIXTURES_DIR;
}

TestDatabase::TestDatabase() : TestDatabase(Options{}) {}

TestDatabase::TestDatabase(const Options& options) {
    if (OnServer()) {
        // The server creates the file as its own user: the folder must be open to it.
        const std::string dir = Env("SC_TEST_FB_DIR", "/tmp/sc-fbtest");
        if (mkdir(dir.c_str(), 01777) == 0) chmod(dir.c_str(), 01777);
        params_.host = Env("SC_TEST_FB_HOST", "");
        params_.port = Env("SC_TEST_FB_PORT", "");
        params_.user = Env("SC_TEST_FB_USER", "SYSDBA");
        params_.password = Env("SC_TEST_FB_PASSWORD", "masterkey");
        params_.database = dir + "/" + UniqueName() + "-" + options.fileName;
    } else {
        PrepareEmbeddedEngine();
        std::string pattern = (std::filesystem::temp_directory_path() / "sc-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw db::DbError("cannot create a temporary folder");
        folder_ = pattern;
        // The embedded engine trusts the user name it is given and ignores the password.
        params_.user = "SYSDBA";
        params_.password = "masterkey";
        params_.database = folder_ + "/" + options.fileName;
    }
    try {
        db::CreateDatabase(params_, db::CreateOptions{options.charset, 8192, false});
        const std::string schema = FixturesDir() + "/schema.sql";
        const std::string sample = FixturesDir() + "/sample.sql";
        if (options.schema && std::filesystem::exists(schema)) {
            RunFile(schema);
            if (options.sample && std::filesystem::exists(sample)) RunFile(sample);
        }
    } catch (...) {
        if (!folder_.empty()) std::filesystem::remove_all(folder_);
        throw;
    }
}

TestDatabase::~TestDatabase() {
    db::Pool::Instance().Clear(params_);
    try {
        db::DropDatabase(params_);
    } catch (const db::DbError&) {
        // Still attached somewhere: the folder goes below in embedded mode; a server file stays.
    }
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

db::Connection TestDatabase::Connect() const {
    return db::Connection(params_);
}

void TestDatabase::Run(const std::string& script) const {
    db::Pool::Instance().Clear(params_);
    Connect().RunScript(script);
}

void TestDatabase::RunFile(const std::string& path) const {
    Run(ReadFile(path));
}

void TestDatabase::UseInSettings() const {
    SettingsStore::Instance().Update([this](Settings& s) {
        s.edt_banco = params_.database;
        s.edt_host = params_.host;
        s.edt_porta = params_.port;
        s.edt_usuario = params_.user;
        s.edt_senha = params_.password;
    });
}

}  // namespace sc::test
