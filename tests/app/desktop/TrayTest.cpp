// The real `vantreo` under Xvfb with trayer as the tray host: its icon in the tray, the popover that opens
// by itself on the first screen, and later starts handing their addresses to the running instance.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DesktopFixture.h"
#include "platform/UserDefaults.h"

namespace {

// These are the texts searched for in captured syslog lines. The running instance logs the first
// for every address it is handed and the second only when the address is passed on to the OAuth
// client.
constexpr const char* kCallbackApplication = "CALLBACK APPLICATION";
constexpr const char* kCallbackOauth = "CALLBACK OAUTH";

// True when the icon's horizontal centre lies in the popover's span [x, x + width) and the
// popover's top is at or below the icon's bottom. For example, an icon at x 1257, width 22 has its
// centre at 1268. A popover at x 1000, width 300 spans 1000 to 1299, so it covers the icon if its
// y is at least the icon's y plus its height.
bool covers(const WindowInfo& popover, const WindowInfo& icon) {
    const int iconCentre = icon.x + icon.width / 2;
    return popover.x <= iconCentre && iconCentre < popover.x + popover.width && popover.y >= icon.y + icon.height;
}

// storedOption is written as true into the standard defaults file before the start. screen is the
// name of the first screen expected.
struct FirstScreenCase {
    const char* name;
    const char* storedOption;  // a preference set to true before the start, or none
    const char* screen;
};

// With no choice stored, the welcome screen comes first. With either account kind stored, the main
// menu comes first.
const FirstScreenCase kFirstScreenCases[] = {
    {"FirstRun", nullptr, "Vantreo.WelcomeVC"},
    {"PersonalAccountChosen", "personalOptionStatusKey", "Vantreo.MainMenuVC"},
    {"ProfessionalAccountChosen", "professionalKOptionStatusKey", "Vantreo.MainMenuVC"},
};

// gtest prints a parameter through PrintTo in its messages, so cases appear by name rather than as
// raw bytes.
void PrintTo(const FirstScreenCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class FirstScreenTest : public DesktopFixture, public testing::WithParamInterface<FirstScreenCase> {};

TEST_P(FirstScreenTest, IconSitsInTheTrayAndThePopoverOpensByItselfBelowIt) {
    // Written before startVantreo so that the application finds the preference at launch.
    if (GetParam().storedOption) UserDefaults(sandbox.standardDefaultsFile()).set(GetParam().storedOption, true);
    auto application = startVantreo();

    // Later steps use this icon's geometry, so without an icon the test stops here.
    ASSERT_TRUE(eventually([&] { return !trayIcons().empty(); }, kStartTimeout)) << "no icon in the tray";
    const auto icon = trayIcons().front();
    EXPECT_TRUE(icon.viewable);
    EXPECT_GT(icon.width, 0);
    EXPECT_GT(icon.height, 0);

    // Waiting only proves the screen was reached. front() checks that it was the very first screen
    // shown.
    ASSERT_TRUE(waitForScreen(GetParam().screen));
    EXPECT_EQ(screensShown().front(), GetParam().screen) << "the first screen shown";

    std::vector<WindowInfo> popovers;
    // The assignment inside the lambda keeps the result of the query that ended the wait, so the
    // checks below use those same windows.
    ASSERT_TRUE(eventually([&] { return !(popovers = windows().visibleTopLevels("vantreo")).empty(); }, kStartTimeout))
        << "no window of the application became visible";
    // Exactly one visible top-level window of the program is expected: the popover.
    ASSERT_EQ(popovers.size(), 1u);
    EXPECT_GT(popovers.front().width, 100);
    EXPECT_GT(popovers.front().height, 100);
    EXPECT_TRUE(covers(popovers.front(), icon)) << "the popover opens under the tray icon";
    EXPECT_TRUE(application->running());
}

// Each instance takes its case's name, for example
// Desktop/FirstScreenTest.IconSitsInTheTrayAndThePopoverOpensByItselfBelowIt/FirstRun.
INSTANTIATE_TEST_SUITE_P(Desktop, FirstScreenTest, testing::ValuesIn(kFirstScreenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// url is passed to the second start. reachesOauthClient says whether the running instance is
// expected to log kCallbackOauth for it.
struct HandOffCase {
    const char* name;
    const char* url;
    bool reachesOauthClient;
};

// Only the vantreo scheme with host oauth-callback reaches the OAuth client. Another host or an
// https scheme stops after the application line.
const HandOffCase kHandOffCases[] = {
    {"OauthCallback", "vantreo://oauth-callback?code=x&state=y", true},
    {"OtherHost", "vantreo://elsewhere?code=x&state=y", false},
    {"OtherScheme", "https://oauth-callback/?code=x&state=y", false},
};

void PrintTo(const HandOffCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class SecondStartTest : public DesktopFixture, public testing::WithParamInterface<HandOffCase> {};

TEST_P(SecondStartTest, HandsItsAddressToTheRunningInstanceAndEnds) {
    auto first = startVantreo();
    // The welcome screen proves the first instance is up before the second one starts.
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));

    auto second = startVantreo({GetParam().url});
    // The second start must end with status 0 while the first keeps running with its single icon.
    EXPECT_EQ(second->waitForExit(kExitTimeout), 0);
    EXPECT_TRUE(first->running());
    EXPECT_EQ(trayIcons().size(), 1u) << "the second start never shows an icon of its own";

    auto* capture = SyslogCapture::shared();
    // Without a capture the test is skipped, but the expectations above have already been checked.
    if (!capture) GTEST_SKIP() << "the system log cannot be captured here";
    // Only the running instance handles addresses, so every hand-off line is the first instance's.
    ASSERT_TRUE(capture->waitForMessage(kCallbackApplication, kExitTimeout));
    if (GetParam().reachesOauthClient) {
        EXPECT_TRUE(capture->waitForMessage(kCallbackOauth, kExitTimeout));
    } else {
        // One process's lines arrive in the order it wrote them: this one would have come already.
        EXPECT_TRUE(capture->messagesContaining(kCallbackOauth).empty());
    }
    // Exactly one application line means the address was handed over once.
    EXPECT_EQ(capture->messagesContaining(kCallbackApplication).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Desktop, SecondStartTest, testing::ValuesIn(kHandOffCases),
                         [](const auto& info) { return std::string(info.param.name); });

using PlainSecondStartTest = DesktopFixture;

// A second start without an address makes the running instance switch from the welcome screen to
// the main menu. screensShown must list exactly these two, in that order.
TEST_F(PlainSecondStartTest, EndsAndShowsTheRunningInstancesPopoverAsAClickOnItsIconWould) {
    auto first = startVantreo();
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));

    auto second = startVantreo();
    EXPECT_EQ(second->waitForExit(kExitTimeout), 0);
    EXPECT_TRUE(first->running());
    EXPECT_EQ(trayIcons().size(), 1u);
    EXPECT_TRUE(waitForScreen("Vantreo.MainMenuVC"));
    EXPECT_EQ(screensShown(), (std::vector<std::string>{"Vantreo.WelcomeVC", "Vantreo.MainMenuVC"}));
    // Checked only when the log is captured. With no address, no application callback line may
    // appear.
    if (auto* capture = SyslogCapture::shared()) {
        EXPECT_TRUE(capture->messagesContaining(kCallbackApplication).empty());
    }
}

// The names of the process's threads and of the programs it started.
std::vector<std::string> threadsAndChildren(pid_t pid) {
    // Each entry under /proc/<pid>/task is a thread, whose comm holds its name. Its children file
    // lists the pids it started, separated by spaces, and each child's comm is read as well.
    // Passing error_code makes a missing process give an empty list rather than throw.
    std::vector<std::string> names;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
        std::ifstream children(task.path() / "children");
        for (pid_t child = 0; children >> child;) {
            std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), name);
            names.push_back(name);
        }
    }
    return names;
}

using WebEngineTest = DesktopFixture;

// The web engine's threads start with its first profile, before any process of its own: on the welcome
// screen there is neither.
TEST_F(WebEngineTest, WaitsForTheFirstPage) {
    auto application = startVantreo();
    ASSERT_TRUE(waitForScreen("Vantreo.WelcomeVC"));
    ASSERT_TRUE(eventually([&] { return !windows().visibleTopLevels("vantreo").empty(); }, kStartTimeout));

    // An empty list would mean /proc could not be read, and the loop below would then prove
    // nothing.
    const auto names = threadsAndChildren(application->pid());
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        // No thread or child may carry either web engine name while only the welcome screen has
        // been shown.
        EXPECT_EQ(name.find("Chrome_"), std::string::npos) << name;
        EXPECT_EQ(name.find("QtWebEngine"), std::string::npos) << name;
    }
}

}  // namespace
