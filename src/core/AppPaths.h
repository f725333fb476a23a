#pragma once

#include <filesystem>

namespace sc {

// The folder of the server's own files: Conf.ini, CONFIGWEBSERVER.ini, the report cache "Rel Temp", the
// logo files and, as the current folder, the terminal server's _MTer.log. In this order:
// - the folder named at start-up (--data-dir), when one was named;
// - the executable's folder, when the server may write there (a build tree) and it is not the
//   installed bin folder;
// - the installed data folder (/var/lib/servidor-comanda for a /usr install).
std::filesystem::path DataDir();
// The files' folder under its older name, from when it was always the executable's.
inline std::filesystem::path ExecutableDir() { return DataDir(); }
// The executable's full path (the start-up entry runs it).
std::filesystem::path ExecutablePath();

// The folder named at start-up; empty: the rule above.
void SetDataDir(const std::filesystem::path& dir);
void SetExecutableDirForTests(const std::filesystem::path& dir);

// The folder the rule gives when no folder is named, from the executable's folder (pure, for tests).
std::filesystem::path DefaultDataDir(const std::filesystem::path& executableDir, bool writable);

}  // namespace sc
