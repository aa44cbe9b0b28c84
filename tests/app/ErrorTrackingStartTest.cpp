// The launch starts error tracking for the build's server set: development builds with the client's debug
// output and the environment "desarrollo", production builds quietly with "production".
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/ErrorTrackingReceiver.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace {

using Json = nlohmann::json;

// The launch prints this line only when error tracking starts with debug output, so its presence
// in the child's output is compared against the case's debugOutput flag.
constexpr const char* kDebugStart = "[ErrorTracking] started for project 7";

// One server set: name labels the test, configuration goes into the bundle's Configuration key,
// environment is what the received event must report, and debugOutput says whether kDebugStart
// must appear.
struct ConfigurationCase {
    const char* name;
    const char* configuration;
    const char* environment;
    bool debugOutput;
};

// gtest calls this to show a parameter in test output, so a failing case prints its name instead
// of raw bytes.
void PrintTo(const ConfigurationCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class ErrorTrackingStartTest : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(ErrorTrackingStartTest, EnvironmentAndDebugOutputFollowTheServerSet) {
    const auto& c = GetParam();
    const TemporaryDirectory folder;
    const TestCertificateAuthority authority;
    // The receiver is built from the same authority whose certificate is written to ca.pem and
    // passed to the child through SSL_CERT_FILE, so the child can reach it.
    ErrorTrackingReceiver receiver(authority);
    // Only the error-tracking address: whatever else the launch would read stays off.
    std::ofstream(folder / "deployment.json") << Json{{"sentryDsnKalvor", receiver.dsn()}}.dump();
    authority.writeCertificateFile(folder / "ca.pem");
    // The probe runs from inside a bundle whose metadata carries the case's Configuration, which
    // is what selects the server set.
    const auto probe = bundledCopy(std::filesystem::path(TEST_TOOLS_DIR) / "launch_probe", folder / "bundle",
                                   Json{{"CFBundleName", "vantreo"},
                                        {"CFBundleIdentifier", "com.kalvor.vantreo.tests.launch"},
                                        {"CFBundleExecutable", "launch_probe"},
                                        {"CFBundleShortVersionString", "1.0.0"},
                                        {"CFBundleVersion", "1"},
                                        {"Configuration", c.configuration}}
                                       .dump());

    // HOME and the XDG folders point inside the temporary folder, so the child reads and writes
    // nothing of the real user's settings.
    const auto run = runChild(probe, {},
                              {{"VANTREO_DEPLOYMENT", (folder / "deployment.json").string()},
                               {"SSL_CERT_FILE", (folder / "ca.pem").string()},
                               {"HOME", folder.path().string()},
                               {"XDG_DATA_HOME", (folder / "data").string()},
                               {"XDG_CONFIG_HOME", (folder / "config").string()}});

    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto events = receiver.events();
    // Exactly one event must arrive, and on failure the child's output is printed to show why.
    ASSERT_EQ(events.size(), 1u) << run.output;
    // value() with a default gives "" for a missing field, so an event without an environment
    // fails the comparison instead of throwing.
    EXPECT_EQ(events[0].value("environment", ""), c.environment);
    EXPECT_EQ(events[0].value("/message/formatted"_json_pointer, ""), "launch probe");
    EXPECT_EQ(run.output.find(kDebugStart) != std::string::npos, c.debugOutput) << run.output;
}

// The last argument names each instance after the case, giving test names ending in Development
// and Production.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorTrackingStartTest,
                         testing::Values(ConfigurationCase{"Development", "DESA", "desarrollo", true},
                                         ConfigurationCase{"Production", "PROD", "production", false}),
                         [](const testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

}  // namespace
