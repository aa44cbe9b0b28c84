/*
 * Checks that versionTripleFromRelease turns a kernel release string into a three-number dotted
 * version. It also checks that ProcessInfo reports the running system's name, its version and its
 * host name as uname and gethostname give them.
 */
#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <unistd.h>

#include <regex>

#include "platform/ProcessInfo.h"

namespace {

TEST(ProcessInfoTest, VersionTripleFromReleaseTable) {
    // Each row pairs a release with its expected triple. Only the first three numeric fields
    // count, an empty or missing field becomes 0 and leading zeros drop. Text after a field's
    // digits is ignored, and a release with no leading number gives 0.0.0.
    const std::pair<const char*, const char*> rows[] = {
        {"6.1.0-18-amd64", "6.1.0"},
        {"5.15", "5.15.0"},
        {"6.8.12+deb", "6.8.12"},
        {"6.8.12", "6.8.12"},
        {"6.8.12.4-custom", "6.8.12"},
        {"6", "6.0.0"},
        {"6-rc1", "6.0.0"},
        {"6.9-rc3", "6.9.0"},
        {"4.19.0-26-cloud-amd64", "4.19.0"},
        {"5.4.0-1103-azure", "5.4.0"},
        {"6.6.32-linuxkit", "6.6.32"},
        {"5.15.153.1-microsoft-standard-WSL2", "5.15.153"},
        {"6..2", "6.0.2"},
        {"6.1.", "6.1.0"},
        {"06.01.00", "6.1.0"},
        {"", "0.0.0"},
        {"generic", "0.0.0"},
    };
    for (const auto& [release, triple] : rows) EXPECT_EQ(versionTripleFromRelease(release), triple) << release;
}

TEST(ProcessInfoTest, RunningSystem) {
    EXPECT_EQ(ProcessInfo::operatingSystemName(), "Linux");
    utsname names{};
    ASSERT_EQ(uname(&names), 0);
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(), versionTripleFromRelease(names.release));
    EXPECT_TRUE(std::regex_match(ProcessInfo::operatingSystemVersionString(), std::regex(R"(\d+\.\d+\.\d+)")));
    char host[256] = {};
    // The size passed is one less than the zero-filled buffer, so the name stays terminated even
    // if gethostname truncates it.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(ProcessInfo::hostName(), host);
    EXPECT_FALSE(ProcessInfo::hostName().empty());
}

}  // namespace
