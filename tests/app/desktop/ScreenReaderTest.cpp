// The real `vantreo` as a screen reader sees it over AT-SPI (the accessibility bus of the desktop's session,
// the application's accessibility on): the popover that opens by itself is listed with its controls'
// names, in the language in effect.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "platform/UserDefaults.h"

namespace {

// SetUp checks that this path exists and skips the test where at-spi2-core is not installed.
constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kPython = "/usr/bin/python3";

class ScreenReaderTest : public DesktopFixture {
protected:
    // After the tool checks, starts the accessibility bus launcher with the desktop's environment
    // and keeps it in busLauncher_ for the rest of the test.
    void SetUp() override {
        DesktopFixture::SetUp();
        // The base SetUp may already have skipped; returning here keeps the remaining checks from
        // running.
        if (IsSkipped()) return;
        if (!std::filesystem::exists(kBusLauncher)) GTEST_SKIP() << "not installed: at-spi2-core";
        if (BackgroundProcess::run(kPython, {"-c", "import pyatspi"}, kTimeout).exitCode != 0) {
            GTEST_SKIP() << "not installed: python3-pyatspi";
        }
        busLauncher_ = std::make_unique<BackgroundProcess>(
            kBusLauncher, std::vector<std::string>{"--launch-immediately"},
            BackgroundProcess::Options{desktop()->environment(), sandbox.folder() / "at-spi-bus.log"});
    }

    std::unique_ptr<BackgroundProcess> startReadableVantreo() {
        auto environment = sandbox.environment();
        environment.merge(desktop()->environment());
        // Qt turns on its AT-SPI bridge without waiting for a screen reader to announce itself on
        // the bus.
        environment["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        return std::make_unique<BackgroundProcess>(
            VANTREO_PROGRAM, std::vector<std::string>{},
            BackgroundProcess::Options{environment, sandbox.folder() / "vantreo.log"});
    }

    void expectPopoverListed(const char* language, const std::vector<std::string>& lines) {
        // The language is written into the sandbox's defaults before the start, so the application
        // reads it at launch; the expected lines must be in that language.
        UserDefaults(sandbox.standardDefaultsFile()).setArray("AppleLanguages", nlohmann::json::array({language}));
        auto application = startReadableVantreo();
        ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));
        const auto tree = treeShowing(lines);
        // Each line is matched with find, so it may be only part of a longer line in the tree.
        for (const auto& line : lines) EXPECT_NE(tree.find(line), std::string::npos) << line << " in:\n" << tree;
    }

    std::string accessibleTree() const {
        // The script is given the name "Vantreo" to look for in the tree.
        return BackgroundProcess::run(kPython, {ACCESSIBLE_TREE_SCRIPT, "Vantreo"}, kTimeout, desktop()->environment())
            .output;
    }

    // Waits until the tree shows every line, answering the last tree read.
    std::string treeShowing(const std::vector<std::string>& lines) const {
        std::string tree;
        // The answer of eventually is ignored: on timeout the last tree read is still returned,
        // and the caller's expectations report each missing line.
        eventually(
            [&] {
                tree = accessibleTree();
                for (const auto& line : lines) {
                    if (tree.find(line) == std::string::npos) return false;
                }
                return true;
            },
            kStartTimeout, std::chrono::milliseconds(500));
        return tree;
    }

    // Bounds each run of Python or a tool, separately from how long the tree may take to fill.
    static constexpr auto kTimeout = std::chrono::seconds(30);

private:
    std::unique_ptr<BackgroundProcess> busLauncher_;
};

TEST_F(ScreenReaderTest, ThePopoverAndItsControlsAreListedWithTheirNames) {
    expectPopoverListed("es", {"push button: Cerrar", "(labelled by Idioma)", "check box: Cuenta personal",
                               "check box: Cuenta profesional", "push button: Continuar"});
}

TEST_F(ScreenReaderTest, InBasqueTheNamesAreBasque) {
    expectPopoverListed("eu", {"push button: Itxi", "(labelled by Hizkuntza)", "check box: Kontu pertsonala",
                               "check box: Kontu profesionala", "push button: Jarraitu"});
}

}  // namespace
