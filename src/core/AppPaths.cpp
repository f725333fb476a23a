/*
 * Finds the server's data folder and executable path from a test override, a folder named at
 * start-up and the running executable's link under /proc, all guarded by one mutex. The test
 * override wins in both lookups. Otherwise DataDir uses the named folder, or derives one from the
 * executable's folder and whether it is writable.
 */
#include "core/AppPaths.h"

#include <unistd.h>

#include <mutex>
#include <system_error>

namespace sc {
namespace {

std::mutex g_mutex;
std::filesystem::path g_override;
std::filesystem::path g_named;

std::filesystem::path SelfPath() {
    std::error_code ec;
    // An unreadable link gives an empty path, which DataDir replaces with the current folder.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

}  // namespace

std::filesystem::path ExecutablePath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override / "ServidorComandaKZ";
    }
    return SelfPath();
}

std::filesystem::path DefaultDataDir(const std::filesystem::path& executableDir, bool writable) {
    // Root may write to /usr/bin, which is still no place for a settings file.
    if (writable && !executableDir.empty() && executableDir != std::filesystem::path(SC_INSTALL_BINDIR))
        return executableDir;
    return SC_INSTALL_DATADIR;
}

std::filesystem::path DataDir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
        if (!g_named.empty()) return g_named;
    }
    const auto self = SelfPath();
    const auto dir = self.empty() ? std::filesystem::current_path() : self.parent_path();
    return DefaultDataDir(dir, ::access(dir.c_str(), W_OK) == 0);
}

void SetDataDir(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    // Stored as an absolute path so a later change of the current folder cannot move it; an empty
    // path clears the choice.
    g_named = dir.empty() ? dir : std::filesystem::absolute(dir);
}

void SetExecutableDirForTests(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
}

}  // namespace sc
