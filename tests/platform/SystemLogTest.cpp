#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/SystemLog.h"
#include "support/ChildProcess.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The tool replaces /dev/log in a mount namespace of its own and prints what syslog(3) sent there.
TEST(SystemLogTest, WritesTaggedLinesAtInfoAndErrorToTheSystemLogSocket) {
    const auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool";
    const auto result = runChild(tool, {"syslog-capture", "com.kalvor.vantreo", "app-logger",
                                        "CALLBACK APPLICATION 100% %s %n", "an error"});
    if (result.exitCode == 5) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    // LOG_USER | LOG_INFO = 14, LOG_USER | LOG_ERR = 11; the message is an argument, so "%" stays as it is.
    EXPECT_EQ(lines[0].rfind("<14>", 0), 0u) << lines[0];
    EXPECT_TRUE(endsWith(lines[0], ": [com.kalvor.vantreo:app-logger] CALLBACK APPLICATION 100% %s %n")) << lines[0];
    EXPECT_EQ(lines[1].rfind("<11>", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], ": [com.kalvor.vantreo:app-logger] an error")) << lines[1];
}

}  // namespace
