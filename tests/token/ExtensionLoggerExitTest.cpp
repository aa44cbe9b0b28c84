// A host thread that logs through the extension's logger while the host ends with exit(), without C_Finalize:
// the logger, the diagnostic file's writer and the remote logger are still in use while the process ends.
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

// Enough runs that a process which faults at exit in a third of them fails nearly always.
constexpr int kRuns = 100;

// The wait before exit() varies from run to run, so that the exit lands at every step of a line's way. The
// remote logger is attached (a development build) and sends to a loopback address.
TEST(ExtensionLoggerExitTest, AHostThatExitsWhileItsThreadLogsEndsWithItsOwnStatus) {
    TemporaryDirectory folder;
    const auto deployment = writeTestDeployment(folder.path());
    const std::map<std::string, std::string> environment{
        {"VANTREO_DEPLOYMENT", deployment.string()},
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"XDG_CONFIG_HOME", (folder / "config").string()},
    };
    for (int run = 0; run < kRuns; ++run) {
        const ChildResult result = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "log_while_exiting",
                                            {std::to_string(run % 10 * 300)}, environment);
        ASSERT_EQ(result.exitCode, 0) << "run " << run << " (-1: ended by a signal)";
    }
}

}  // namespace
