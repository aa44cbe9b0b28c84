// The real `vantreo` on a desktop without any tray, as stock GNOME: the popover opens by itself at start,
// Escape closes it, and starting the application again is the way back to it.
#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace {

constexpr const char* kNoTray = "No system tray";

class NoTrayTest : public DesktopFixture {
protected:
    static void SetUpTestSuite() { setUpDesktop(VirtualDesktop::Tray::none); }

    bool popoverShown(std::chrono::milliseconds timeout) const {
        return eventually([&] { return windows().visibleTopLevels("vantreo").size() == 1; }, timeout);
    }
    bool popoverClosed() const {
        return eventually([&] { return windows().visibleTopLevels("vantreo").empty(); }, kStartTimeout);
    }
};

TEST_F(NoTrayTest, StartingAgainShowsThePopoverThatEscapeClosed) {
    auto first = startVantreo();
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));
    ASSERT_TRUE(popoverShown(kStartTimeout)) << "the popover does not open by itself";
    const auto popover = windows().visibleTopLevels("vantreo").front();
    EXPECT_EQ(popover.y, 0) << "at the top of the screen";
    EXPECT_EQ(popover.x + popover.width, 1280) << "at the right of the screen";

    ASSERT_EQ(BackgroundProcess::run("xdotool", {"key", "Escape"}, kExitTimeout, desktop()->environment()).exitCode, 0);
    ASSERT_TRUE(popoverClosed()) << "Escape leaves the popover open";

    auto second = startVantreo();
    EXPECT_EQ(second->waitForExit(kExitTimeout), 0);
    EXPECT_TRUE(popoverShown(kStartTimeout)) << "the second start left the application out of reach";
    EXPECT_TRUE(first->running());
    EXPECT_EQ(screensShown(), (std::vector<std::string>{"Vantreo.WelcomeVC", "Vantreo.MainMenuVC"}))
        << "the popover shows what a click on the status item would";
    EXPECT_EQ(sandbox.diagnosticLinesWith(kNoTray).size(), 1u) << "said once, by the first instance";
}

}  // namespace
