/*
 * Table-driven checks of ParseCommandLine. Each LineCase gives the arguments and the expected
 * action, data folder and HTTP port, with -1 for a port not given and an empty folder for none.
 * Refused lines must carry a reason; for the other lines the folder and port are compared. Qt's
 * own -platform option must pass through without a refusal. DefaultDataDir is checked on its own
 * for the rule between a writable executable folder and the installed data folder.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "core/AppPaths.h"

namespace sc {
namespace {

using Action = CommandLine::Action;

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    Action action;
    std::string dataDir;
    int httpPort;
};

class CommandLineCases : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineCases, ParsesTheServersOptionsAndLeavesQtsAlone) {
    const LineCase& c = GetParam();
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << line.refusal;
    // A refused line only promises a non-empty reason; its folder and port are not compared.
    if (c.action == Action::Refuse) {
        EXPECT_FALSE(line.refusal.empty());
        return;
    }
    EXPECT_EQ(line.dataDir, c.dataDir);
    EXPECT_EQ(line.httpPort, c.httpPort);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineCases,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, "", -1},
        LineCase{"Help", {"--help"}, Action::Help, "", -1},
        LineCase{"HelpWinsOverTheRest", {"--data-dir", "/x", "-h"}, Action::Help, "", -1},
        LineCase{"Version", {"--version"}, Action::Version, "", -1},
        LineCase{"DataDirApart", {"--data-dir", "/var/lib/sc"}, Action::Run, "/var/lib/sc", -1},
        LineCase{"DataDirJoined", {"--data-dir=/var/lib/sc"}, Action::Run, "/var/lib/sc", -1},
        LineCase{"PortAndQtPlatform", {"-platform", "offscreen", "--http-port", "0"}, Action::Run, "", 0},
        LineCase{"DataDirWithoutValue", {"--data-dir"}, Action::Refuse, "", -1},
        LineCase{"PortNotANumber", {"--http-port", "80a"}, Action::Refuse, "", -1},
        LineCase{"PortTooHigh", {"--http-port=65536"}, Action::Refuse, "", -1},
        LineCase{"UnknownOption", {"--conf", "x"}, Action::Refuse, "", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DataDirRule, TheExecutablesFolderWhenWritableElseTheInstalledDataFolder) {
    // The installed folder is taken from a call that reports a non-writable folder, so the test
    // does not depend on where it is installed; only its last component is fixed.
    const std::filesystem::path installed = DefaultDataDir("/nowhere", false);
    EXPECT_EQ(DefaultDataDir("/home/ana/sc/build/src", true), "/home/ana/sc/build/src");
    EXPECT_EQ(DefaultDataDir("/opt/sc/bin", false), installed);
    EXPECT_EQ(installed.filename(), "servidor-comanda");
}

}  // namespace
}  // namespace sc
