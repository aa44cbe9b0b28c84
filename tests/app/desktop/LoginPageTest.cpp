// The login screen's page on the desktop as the user meets it, through the application's own screens against
// the fake authority: on the X server's default OpenGL path, keys typed at the desktop show on the screen
// (the X server's pixels, not the page's own picture); and a screen reader finds the page's fields and button.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kTyped = "12345678Z";
// What a busy machine may take: to show the page, to deliver keys, to draw a frame.
constexpr auto kPageTimeout = 180s;
constexpr auto kKeysTimeout = 60s;
constexpr auto kDrawTimeout = 60s;
constexpr auto kToolTimeout = 30s;
// The typed text covers hundreds of pixels; a blinking caret a few dozen at most.
constexpr int kTextPixels = 100;

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

class LoginPageTest : public DesktopFixture {
protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        if (IsSkipped()) return;
        for (const char* program : {"xdotool", "import", "certutil"}) {
            if (BackgroundProcess::run("/bin/sh", {"-c", std::string("command -v ") + program}, kToolTimeout).exitCode !=
                0)
                GTEST_SKIP() << "not installed: " << program;
        }
        trustServerInWebEngine();
    }

    // The web engine trusts what the NSS database of the user's home trusts.
    void trustServerInWebEngine() {
        const auto database = sandbox.folder() / "home" / ".pki" / "nssdb";
        std::filesystem::create_directories(database);
        const std::string store = "sql:" + database.string();
        ASSERT_EQ(BackgroundProcess::run("certutil", {"-N", "-d", store, "--empty-password"}, kToolTimeout).exitCode, 0);
        const auto added = BackgroundProcess::run(
            "certutil", {"-A", "-d", store, "-n", "authority", "-t", "C,,", "-i", server.caFile().string()}, kToolTimeout);
        ASSERT_EQ(added.exitCode, 0) << added.output;
    }

    void startProbe(const std::map<std::string, std::string>& extra = {}) {
        auto environment = sandbox.environment();
        environment.merge(desktop()->environment());
        for (const auto& [name, value] : extra) environment[name] = value;
        probe_ = std::make_unique<BackgroundProcess>(LOGIN_PAGE_PROBE, std::vector<std::string>{},
                                                     BackgroundProcess::Options{environment, probeOutput()});
    }

    std::filesystem::path probeOutput() const { return sandbox.folder() / "login_page_probe.log"; }

    std::string probeLines() const {
        std::ifstream file(probeOutput());
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The area of the first line "<what> x y width height" that the probe has written.
    std::optional<Area> reported(const std::string& what) const {
        std::istringstream lines(probeLines());
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word;
            Area area;
            if (words >> word && word == what && words >> area.x >> area.y >> area.width >> area.height) return area;
        }
        return std::nullopt;
    }

    std::optional<Area> waitForPage() {
        std::optional<Area> view;
        eventually([&] { return (view = reported("view")).has_value() || !probe_->running(); }, kPageTimeout, 200ms);
        return view;
    }

    // The X server's pixels of the area, as RGB bytes.
    std::string pixels(const Area& area) const {
        const auto file = sandbox.folder() / "capture.rgb";
        const std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                                 std::to_string(area.x) + "+" + std::to_string(area.y);
        const auto taken = BackgroundProcess::run(
            "import", {"-window", "root", "-crop", crop, "+repage", "-depth", "8", "rgb:" + file.string()}, kToolTimeout,
            desktop()->environment());
        if (taken.exitCode != 0) return {};
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static int changedPixels(const std::string& before, const std::string& after) {
        if (before.size() != after.size()) return -1;
        int changed = 0;
        for (std::size_t index = 0; index + 2 < before.size(); index += 3)
            changed += before.compare(index, 3, after, index, 3) != 0;
        return changed;
    }

    void type(const std::string& text) const {
        const auto typed = BackgroundProcess::run("xdotool", {"type", "--delay", "50", text}, kKeysTimeout,
                                                  desktop()->environment());
        ASSERT_EQ(typed.exitCode, 0) << typed.output;
    }

    std::unique_ptr<BackgroundProcess> probe_;
};

TEST_F(LoginPageTest, TextTypedIntoTheLoginPageShowsOnTheScreen) {
    startProbe();
    const auto view = waitForPage();
    ASSERT_TRUE(view) << "the login page did not show:\n" << probeLines();
    const std::string before = pixels(*view);
    ASSERT_FALSE(before.empty()) << "no capture of the screen";

    type(kTyped);
    ASSERT_TRUE(eventually([&] { return probeLines().find(std::string("user ") + kTyped) != std::string::npos; },
                           kKeysTimeout, 200ms))
        << "the keys did not reach the page:\n" << probeLines();
    int changed = 0;
    eventually([&] { return (changed = changedPixels(before, pixels(*view))) >= kTextPixels; }, kDrawTimeout, 250ms);
    EXPECT_GE(changed, kTextPixels) << "the page has the typed text but the screen does not show it";
}

class LoginPageScreenReaderTest : public LoginPageTest {
protected:
    void SetUp() override {
        LoginPageTest::SetUp();
        if (IsSkipped()) return;
        if (!std::filesystem::exists(kBusLauncher)) GTEST_SKIP() << "not installed: at-spi2-core";
        if (BackgroundProcess::run(kPython, {"-c", "import pyatspi"}, kToolTimeout).exitCode != 0)
            GTEST_SKIP() << "not installed: python3-pyatspi";
        busLauncher_ = std::make_unique<BackgroundProcess>(
            kBusLauncher, std::vector<std::string>{"--launch-immediately"},
            BackgroundProcess::Options{desktop()->environment(), sandbox.folder() / "at-spi-bus.log"});
    }

    // Whether a line of the tree, without its indent and trailing blanks, is the line given.
    static bool listed(const std::string& tree, const std::string& expected) {
        std::istringstream lines(tree);
        for (std::string line; std::getline(lines, line);) {
            const auto start = line.find_first_not_of(' ');
            const auto end = line.find_last_not_of(' ');
            if (start != std::string::npos && line.substr(start, end - start + 1) == expected) return true;
        }
        return false;
    }

    std::string accessibleTree() const {
        return BackgroundProcess::run(kPython, {ACCESSIBLE_TREE_SCRIPT, "vantreo"}, kToolTimeout,
                                      desktop()->environment())
            .output;
    }

    // What a screen reader such as Orca does when it starts: it tells the accessibility bus it is there.
    void announceScreenReader() const {
        const auto set = BackgroundProcess::run(
            "gdbus", {"call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                      "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "ScreenReaderEnabled", "<true>"},
            kToolTimeout, desktop()->environment());
        ASSERT_EQ(set.exitCode, 0) << set.output;
    }

private:
    std::unique_ptr<BackgroundProcess> busLauncher_;
};

TEST_F(LoginPageScreenReaderTest, TheLoginPagesFieldsAndButtonAreListed) {
    ASSERT_TRUE(eventually([&] { return BackgroundProcess::run("gdbus", {"introspect", "--session", "--dest",
                                                                         "org.a11y.Bus", "--object-path",
                                                                         "/org/a11y/bus"},
                                                                kToolTimeout, desktop()->environment())
                                            .exitCode == 0; },
                           kToolTimeout, 200ms))
        << "no accessibility bus";
    announceScreenReader();
    startProbe();
    ASSERT_TRUE(waitForPage()) << "the login page did not show:\n" << probeLines();

    // The user field has no name of its own: a line of its role alone.
    const std::vector<std::string> lines = {"heading: Acceso", "text:", "password text:", "push button: Entrar"};
    std::string tree;
    eventually(
        [&] {
            tree = accessibleTree();
            for (const auto& line : lines) {
                if (!listed(tree, line)) return false;
            }
            return true;
        },
        kPageTimeout, 500ms);
    for (const auto& line : lines) EXPECT_TRUE(listed(tree, line)) << line << " in:\n" << tree;
}

}  // namespace
