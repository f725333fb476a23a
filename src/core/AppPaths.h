#pragma once

#include <filesystem>

namespace sc {

// The executable's folder: Conf.ini, CONFIGWEBSERVER.ini, the report cache and the logo files live
// beside it. Tests point it at a temporary folder.
std::filesystem::path ExecutableDir();
// The executable's full path (the start-up entry runs it).
std::filesystem::path ExecutablePath();

void SetExecutableDirForTests(const std::filesystem::path& dir);

}  // namespace sc
