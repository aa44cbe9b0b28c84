// The real `vantreo` ended by the signals a desktop sends (logout, a service manager's stop, Control-C), and
// started on an installation whose deployment settings are missing or incomplete.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace {

// The window title that alertIsShown searches for among visible windows; it has to match the
// application's text exactly, accents included.
constexpr const char* kMissingSettingsTitle = "Falta la configuración de la instalación";

// A missing or unreadable file gives an empty string, so the failure messages that print it show
// nothing instead of throwing.
std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Counts non-overlapping matches, because each search resumes after the end of the previous match:
// "aa" in "aaaa" counts 2, not 3. The part must not be empty, because an empty part would keep the
// search from advancing.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

struct QuitSignalCase {
    const char* name;
    int signal;
};

// Lets gtest print a case by its name in failure output instead of dumping its bytes.
void PrintTo(const QuitSignalCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class QuitSignalTest : public DesktopFixture, public testing::WithParamInterface<QuitSignalCase> {};

// The store is absent before the signal and present after it, which shows the signal ran the
// application's own quit, the only step that writes the store, instead of simply killing the
// process.
TEST_P(QuitSignalTest, EndsThroughTheApplicationsOwnQuitWithStatusZero) {
    const auto store = sandbox.folder() / "data" / ApplicationSandbox::kBundleIdentifier / "vantreo.sqlite";
    auto application = startVantreo();
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));
    ASSERT_FALSE(std::filesystem::exists(store)) << "only the quit writes the local store";

    // 0 means the signal was delivered to the process; it says nothing about how the process
    // handles it.
    ASSERT_EQ(kill(application->pid(), GetParam().signal), 0);

    EXPECT_EQ(application->waitForExit(kExitTimeout), 0) << "a signal, or no end, gives no status";
    EXPECT_TRUE(std::filesystem::exists(store));
}

// The name generator gives each instance a readable suffix, such as
// Desktop/QuitSignalTest.EndsThroughTheApplicationsOwnQuitWithStatusZero/Terminate.
INSTANTIATE_TEST_SUITE_P(Desktop, QuitSignalTest,
                         testing::Values(QuitSignalCase{"Terminate", SIGTERM}, QuitSignalCase{"Interrupt", SIGINT},
                                         QuitSignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// The deployment file as a fresh installation has it (none), or one written without the error-tracking key.
struct SettingsCase {
    const char* name;
    const char* removedKey;  // none: the file itself is missing
};

void PrintTo(const SettingsCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class MissingSettingsTest : public DesktopFixture, public testing::WithParamInterface<SettingsCase> {
protected:
    std::filesystem::path deploymentFile() const {
        const auto file = sandbox.folder() / "installed" / "deployment.json";
        // With no key to remove, the path is returned without creating anything, so the
        // application finds no file there.
        if (!GetParam().removedKey) return file;
        // Otherwise the complete file named by the sandbox's VANTREO_DEPLOYMENT is the starting
        // point; at() throws if the sandbox sets no such variable.
        auto settings = nlohmann::json::parse(readText(sandbox.environment().at("VANTREO_DEPLOYMENT")));
        settings.erase(GetParam().removedKey);
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the application is started.
        std::ofstream(file) << settings.dump(2);
        return file;
    }

    std::unique_ptr<BackgroundProcess> startWith(const std::filesystem::path& deployment) {
        auto environment = sandbox.environment();
        // This replaces the sandbox's own deployment path; merge then adds only desktop variables
        // whose names are not already present, so the sandbox's values win on a clash.
        environment["VANTREO_DEPLOYMENT"] = deployment.string();
        environment.merge(desktop()->environment());
        return std::make_unique<BackgroundProcess>(VANTREO_PROGRAM, std::vector<std::string>{},
                                                   BackgroundProcess::Options{environment, output()});
    }

    std::filesystem::path output() const { return sandbox.folder() / "vantreo.log"; }

    // xdotool search exits with a non-zero status when no window matches and prints window ids
    // when one does, so both the status and the output are checked.
    bool alertIsShown() const {
        const auto found = BackgroundProcess::run("xdotool", {"search", "--onlyvisible", "--name", kMissingSettingsTitle},
                                                  std::chrono::seconds(10), desktop()->environment());
        return found.exitCode == 0 && !found.output.empty();
    }
};

TEST_P(MissingSettingsTest, SaysOnceWhichFileAndKeepsRunning) {
    const auto deployment = deploymentFile();
    auto application = startWith(deployment);

    ASSERT_TRUE(eventually([&] { return alertIsShown(); }, kStartTimeout)) << readText(output());
    EXPECT_TRUE(application->running()) << readText(output());
    // Exactly one mention of the file path and one of the variable that points to it: the problem
    // is reported once, and it says where the path came from.
    EXPECT_EQ(occurrences(readText(output()), deployment.string()), 1u) << readText(output());
    EXPECT_EQ(occurrences(readText(output()), "VANTREO_DEPLOYMENT"), 1u) << readText(output());
    // Only the case with a removed key also has to name that key in the output.
    if (GetParam().removedKey) {
        EXPECT_EQ(occurrences(readText(output()), GetParam().removedKey), 1u) << readText(output());
    }
    std::vector<std::string> logged;
    // The diagnostic file is written by the logging framework's own thread.
    ASSERT_TRUE(eventually([&] { return !(logged = sandbox.diagnosticLinesWith(deployment.string())).empty(); },
                           kStartTimeout));
    // One diagnostic line, not one per attempt or per thread.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged.front().find("VANTREO_DEPLOYMENT"), std::string::npos) << logged.front();

    // A quit while the message is open still ends cleanly.
    ASSERT_EQ(kill(application->pid(), SIGTERM), 0);
    EXPECT_EQ(application->waitForExit(kExitTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, MissingSettingsTest,
                         testing::Values(SettingsCase{"FreshInstallationWithoutTheFile", nullptr},
                                         SettingsCase{"FileWithoutTheErrorTrackingKey", "sentryDsnKalvor"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
