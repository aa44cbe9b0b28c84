// A run of the application's tests leaves nothing of its own in the temporary folder: not the folders of
// the environments made once per process, nor those of the processes that some tests run in.
#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

TEST(TestRunFootprintTest, ATestInAProcessOfItsOwnLeavesNoFolderBehind) {
    const TemporaryDirectory temporary;
    // Qt makes a runtime folder of its own in the temporary folder when the session names none.
    const TemporaryDirectory runtime;
    std::filesystem::permissions(runtime.path(), std::filesystem::perms::owner_all);
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    // It sends a problem report, which needs the report's environment as well as the identity services'.
    const auto run = runChild(
        self, {"--gtest_filter=MailjetHelperTest.PostsOneMessageToBothSupportMailboxesWithTheWholeDiagnosticFile"},
        {{"TMPDIR", temporary.path().string()}, {"XDG_RUNTIME_DIR", runtime.path().string()}});

    ASSERT_EQ(run.exitCode, 0) << run.output;
    ASSERT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) left += entry.path().string() + "\n";
    EXPECT_EQ(left, "");
}

}  // namespace
