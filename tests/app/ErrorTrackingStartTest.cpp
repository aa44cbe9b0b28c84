// The launch starts error tracking for the build's server set: development builds with the client's debug
// output and the environment "desarrollo", production builds quietly with "production".
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/LoopbackHttpsServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"

namespace {

using Json = nlohmann::json;

constexpr const char* kDebugStart = "[ErrorTracking] started for project 7";

// The events an error-tracking project on loopback receives.
class EventReceiver {
public:
    EventReceiver() {
        server_.server().Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& request, httplib::Response&) {
            std::istringstream lines(request.body);
            std::string header, item, payload;
            std::getline(lines, header);
            std::getline(lines, item);
            std::getline(lines, payload);
            const std::lock_guard lock(mutex_);
            events_.push_back(Json::parse(payload, nullptr, false));
        });
        server_.start();
    }

    std::string dsn() const {
        return "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server_.port()) + "/7";
    }
    const TestCertificateAuthority& authority() const { return authority_; }
    std::vector<Json> events() {
        const std::lock_guard lock(mutex_);
        return events_;
    }

private:
    TestCertificateAuthority authority_;
    LoopbackHttpsServer server_{authority_.issueServerCertificate()};
    std::mutex mutex_;
    std::vector<Json> events_;
};

struct ConfigurationCase {
    const char* name;
    const char* configuration;
    const char* environment;
    bool debugOutput;
};

void PrintTo(const ConfigurationCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class ErrorTrackingStartTest : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(ErrorTrackingStartTest, EnvironmentAndDebugOutputFollowTheServerSet) {
    const auto& c = GetParam();
    const TemporaryDirectory folder;
    EventReceiver receiver;
    // Only the error-tracking address: whatever else the launch would read stays off.
    std::ofstream(folder / "deployment.json") << Json{{"sentryDsnKalvor", receiver.dsn()}}.dump();
    receiver.authority().writeCertificateFile(folder / "ca.pem");
    const auto probe = bundledCopy(std::filesystem::path(TEST_TOOLS_DIR) / "launch_probe", folder / "bundle",
                                   Json{{"CFBundleName", "vantreo"},
                                        {"CFBundleIdentifier", "com.kalvor.vantreo.tests.launch"},
                                        {"CFBundleExecutable", "launch_probe"},
                                        {"CFBundleShortVersionString", "1.0.0"},
                                        {"CFBundleVersion", "1"},
                                        {"Configuration", c.configuration}}
                                       .dump());

    const auto run = runChild(probe, {},
                              {{"VANTREO_DEPLOYMENT", (folder / "deployment.json").string()},
                               {"SSL_CERT_FILE", (folder / "ca.pem").string()},
                               {"HOME", folder.path().string()},
                               {"XDG_DATA_HOME", (folder / "data").string()},
                               {"XDG_CONFIG_HOME", (folder / "config").string()}});

    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto events = receiver.events();
    ASSERT_EQ(events.size(), 1u) << run.output;
    EXPECT_EQ(events[0].value("environment", ""), c.environment);
    EXPECT_EQ(events[0].value("/message/formatted"_json_pointer, ""), "launch probe");
    EXPECT_EQ(run.output.find(kDebugStart) != std::string::npos, c.debugOutput) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTrackingStartTest,
                         testing::Values(ConfigurationCase{"Development", "DESA", "desarrollo", true},
                                         ConfigurationCase{"Production", "PROD", "production", false}),
                         [](const testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

}  // namespace
