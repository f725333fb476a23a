#include "core/AppPaths.h"

#include <mutex>
#include <system_error>

namespace sc {
namespace {

std::mutex g_mutex;
std::filesystem::path g_override;

std::filesystem::path SelfPath() {
    std::error_code ec;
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

std::filesystem::path ExecutableDir() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.empty()) return g_override;
    }
    const auto self = SelfPath();
    return self.empty() ? std::filesystem::current_path() : self.parent_path();
}

void SetExecutableDirForTests(const std::filesystem::path& dir) {
    std::lock_guard lock(g_mutex);
    g_override = dir;
}

}  // namespace sc
