// The real `vantreo` under a status notifier host (KDE's panel, stood in for by a watcher on the session
// bus): its item carries the application's title and icon, and a click opens the popover where the user
// clicked, wherever the panel is.
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "DesktopFixture.h"

namespace {

class StatusNotifierTest : public DesktopFixture {
protected:
    // This suite's desktop has a status notifier watcher on the session bus instead of an XEmbed
    // tray.
    static void SetUpTestSuite() { setUpDesktop(VirtualDesktop::Tray::statusNotifier); }

    // Prefixes each call with "call --session", so each helper gives only the destination, object
    // path, method and arguments.
    BackgroundProcess::Result bus(const std::vector<std::string>& arguments) const {
        std::vector<std::string> call{"call", "--session"};
        call.insert(call.end(), arguments.begin(), arguments.end());
        return BackgroundProcess::run("gdbus", call, kExitTimeout, desktop()->environment());
    }

    // The bus name of the item the application registered with the watcher; empty before it has.
    std::string registeredItem() const {
        const auto answer = bus({"--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher",
                                 "--method", "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
                                 "RegisteredStatusNotifierItems"});
        std::smatch match;
        // gdbus prints the property as text such as "(<[':1.42']>,)"; the regex takes the first
        // quoted unique bus name, a colon followed by digits and dots, here ":1.42". No match
        // gives "".
        return std::regex_search(answer.output, match, std::regex(R"('(:[0-9.]+))")) ? match[1].str() : "";
    }

    std::string itemProperty(const std::string& item, const std::string& name) const {
        return bus({"--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                    "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name})
            .output;
    }

    // Moves the pointer to the point, then calls Activate with the same coordinates, so the
    // pointer and the call agree on where the click was; false if either step fails.
    bool activate(const std::string& item, int x, int y) const {
        const auto moved = BackgroundProcess::run("xdotool", {"mousemove", std::to_string(x), std::to_string(y)},
                                                  kExitTimeout, desktop()->environment());
        return moved.exitCode == 0 && bus({"--dest", item, "--object-path", "/StatusNotifierItem", "--method",
                                           "org.kde.StatusNotifierItem.Activate", std::to_string(x), std::to_string(y)})
                                              .exitCode == 0;
    }
};

struct ActivationCase {
    const char* name;  // where the panel would be
    int x;
    int y;
};

// Points inside the 1280 by 800 screen that the popover's bounds are checked against: near the
// bottom edge, the top edge and the right edge.
const ActivationCase kActivationCases[] = {
    {"PanelAtTheBottomLeft", 40, 790},
    {"PanelAtTheTopMiddle", 640, 5},
    {"PanelAtTheRight", 1275, 300},
};

void PrintTo(const ActivationCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class ActivationPointTest : public StatusNotifierTest, public testing::WithParamInterface<ActivationCase> {};

TEST_P(ActivationPointTest, OpensThePopoverAtTheClickKeptOnScreen) {
    auto application = startVantreo();
    std::string item;
    ASSERT_TRUE(eventually([&] { return !(item = registeredItem()).empty(); }, kStartTimeout))
        << "the application registered no item with the watcher";
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));

    ASSERT_TRUE(activate(item, GetParam().x, GetParam().y));
    ASSERT_TRUE(waitForScreen("Vantreo.MainMenuVC"));
    WindowInfo popover;
    const auto atTheClick = [&] {
        const auto shown = windows().visibleTopLevels("vantreo");
        if (shown.size() != 1) return false;
        popover = shown.front();
        // A click in the upper half (y < 400) needs the popover to start at or below it; otherwise
        // the popover must end at or above it. For example, TopMiddle at y 5 needs popover.y >= 5,
        // and BottomLeft at y 790 needs y + height <= 790.
        const bool besideTheClick = GetParam().y < 400 ? popover.y >= GetParam().y : popover.y + popover.height <= GetParam().y;
        // The click's x must also fall within the popover's width.
        return besideTheClick && popover.x <= GetParam().x && GetParam().x <= popover.x + popover.width;
    };
    // popover keeps the last window seen, so a timeout message shows where the window was.
    EXPECT_TRUE(eventually(atTheClick, kStartTimeout)) << "popover at " << popover.x << "," << popover.y << " "
                                                       << popover.width << "x" << popover.height;
    // The popover must also lie fully on the screen, even for a click near the edge.
    EXPECT_GE(popover.x, 0);
    EXPECT_LE(popover.x + popover.width, 1280);
    EXPECT_GE(popover.y, 0);
    EXPECT_LE(popover.y + popover.height, 800);
}

INSTANTIATE_TEST_SUITE_P(Desktop, ActivationPointTest, testing::ValuesIn(kActivationCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusNotifierTest, ItemCarriesTheApplicationsTitleAndIconBesidesItsPixmaps) {
    // Where an installed icon would be found by name.
    const auto icons = sandbox.folder() / "data" / "icons" / "hicolor" / "48x48" / "apps";
    std::filesystem::create_directories(icons);
    // copy_file throws if the target already exists; the sandbox is new for each test.
    std::filesystem::copy_file(APPLICATION_ICON, icons / "vantreo.png");
    auto application = startVantreo();
    std::string item;
    ASSERT_TRUE(eventually([&] { return !(item = registeredItem()).empty(); }, kStartTimeout));

    // gdbus prints a property as a one-element tuple holding a variant, so the exact text includes
    // the brackets, the quotes and the trailing newline.
    EXPECT_EQ(itemProperty(item, "Title"), "(<'Vantreo'>,)\n");
    EXPECT_EQ(itemProperty(item, "IconName"), "(<'vantreo'>,)\n");
    // IconPixmap is an array of (width, height, bytes); the regex requires a first entry whose
    // width and height are both positive.
    EXPECT_TRUE(std::regex_search(itemProperty(item, "IconPixmap"), std::regex(R"(\[\([1-9][0-9]*, [1-9][0-9]*, \[byte)")))
        << "no pixmap for hosts that draw what they are given";
}

}  // namespace
