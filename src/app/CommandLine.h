#pragma once

#include <string>
#include <vector>

namespace sc {

// What the command line asks of the server. Options Qt reads itself (-platform...) are left to Qt.
struct CommandLine {
    enum class Action { Run, Help, Version, Refuse };
    Action action = Action::Run;
    std::string dataDir;   // --data-dir: where Conf.ini and the server's other files live
    int httpPort = -1;     // --http-port: the waiter apps' port; -1: 8082, 0: any free port
    std::string refusal;   // why the line was refused (Action::Refuse)
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// --help's text.
std::string CommandLineHelp();

}  // namespace sc
