// The stored language choice, the confirmation of a change, the relaunch and the cancel path.
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include "LanguageChoiceFixture.h"
#include "LanguageService.h"
#include "MainMenuVC.h"
#include "WelcomeVC.h"
#include "support/TemporaryDirectory.h"

namespace {

using nlohmann::json;
using Vantreo::LanguageService;
using Vantreo::WelcomeVC;

// Button indexes for the fake alert, in the order of its buttons: 0 is "OK", 1 is "Cancelar".
constexpr int confirm = 0;
constexpr int cancel = 1;

class LanguageServiceTest : public LanguageChoiceFixture {
protected:
    static LanguageService& service() { return LanguageService::shared(); }
    // The relaunch expected from the service: wait half a second, then replace the shell with this
    // test executable.
    static std::string relaunch() {
        return "sleep 0.5; exec \"" + QCoreApplication::applicationFilePath().toStdString() + "\"";
    }
};

TEST_F(LanguageServiceTest, NothingStoredReadsAsSpanish) {
    // With nothing stored the choice reads as code "es" at selector index 0.
    EXPECT_EQ(service().getSelectedLanguage(), (json{{"code", "es"}, {"selectorIndex", 0}}));
}

TEST_F(LanguageServiceTest, ChangeLanguageStoresThePreferredListAndTheRecord) {
    // "eu" and "fr" both map to selector index 1 and "es" to 0; each stored record must read back
    // unchanged.
    for (const auto& [code, index] : std::vector<std::pair<std::string, int>>{{"es", 0}, {"eu", 1}, {"fr", 1}}) {
        service().changeLanguage(code);
        EXPECT_EQ(defaults().array("AppleLanguages"), json::array({code}));
        EXPECT_EQ(defaults().dictionary("UserDefaultLanguage"), (json{{"code", code}, {"selectorIndex", index}}));
        EXPECT_EQ(service().getSelectedLanguage(), (json{{"code", code}, {"selectorIndex", index}}));
    }
}

TEST_F(LanguageServiceTest, ConfirmedChangeStoresTheLanguageAndRelaunches) {
    struct Case {
        const char* stored;
        int index;
        const char* code;
    };
    // Nothing stored with index 1 changes to "eu"; "eu" stored with index 0 changes to "es";
    // startAfresh gives each case new fakes and an empty terminate record.
    for (const auto& c : {Case{nullptr, 1, "eu"}, Case{"eu", 0, "es"}}) {
        startAfresh();
        if (c.stored) service().changeLanguage(c.stored);
        alerts->answerWith(confirm);

        service().cambiarIdioma(c.index, std::make_shared<WelcomeVC>());

        ASSERT_EQ(alerts->shown().size(), 1u);
        const Alert alert = alerts->shown()[0];
        EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
        EXPECT_EQ(alert.messageText, "restart");
        EXPECT_EQ(alert.informativeText, "Haz clic en OK para continuar");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK", "Cancelar"}));
        EXPECT_EQ(defaults().array("AppleLanguages"), json::array({c.code}));
        EXPECT_EQ(defaults().dictionary("UserDefaultLanguage"),
                  (json{{"code", c.code}, {"selectorIndex", c.index}}));
        ASSERT_EQ(processes->starts.size(), 1u);
        EXPECT_EQ(processes->starts[0].program, "/bin/sh");
        EXPECT_EQ(processes->starts[0].arguments, (std::vector<std::string>{"-c", relaunch()}));
        // {1, 0} means the terminate request came after the relaunch had started and before any
        // exit was asked for.
        EXPECT_EQ(terminateRequests, (std::vector<Moment>{{1, 0}})) << "after the relaunch starts, before the exit";
        EXPECT_EQ(processes->exits, std::vector<int>{0});
        EXPECT_EQ(statusItemManager.viewController, nullptr) << "nothing is shown on the way out";
    }
}

// Index 2 maps to no language: nothing reaches the stores, yet the confirmed relaunch still runs.
TEST_F(LanguageServiceTest, ConfirmedUnknownIndexStoresNothingAndStillRelaunches) {
    alerts->answerWith(confirm);

    service().cambiarIdioma(2, std::make_shared<WelcomeVC>());

    EXPECT_TRUE(nothingStored());
    ASSERT_EQ(processes->starts.size(), 1u);
    EXPECT_EQ(processes->starts[0].arguments, (std::vector<std::string>{"-c", relaunch()}));
    EXPECT_EQ(terminateRequests, (std::vector<Moment>{{1, 0}}));
    EXPECT_EQ(processes->exits, std::vector<int>{0});
}

TEST_F(LanguageServiceTest, ChoosingTheStoredLanguageAsksNothing) {
    struct Case {
        const char* stored;
        int index;
    };
    // Choosing the index already in use asks nothing: no record counts as index 0, and a stored
    // "fr" counts as index 1 just like "eu".
    for (const auto& c : {Case{nullptr, 0}, Case{"es", 0}, Case{"eu", 1}, Case{"fr", 1}}) {
        startAfresh();
        if (c.stored) service().changeLanguage(c.stored);
        const auto before = service().getSelectedLanguage();

        service().cambiarIdioma(c.index, std::make_shared<WelcomeVC>());

        EXPECT_TRUE(alerts->shown().empty()) << (c.stored ? c.stored : "-");
        EXPECT_EQ(service().getSelectedLanguage(), before);
        EXPECT_TRUE(processes->starts.empty());
    }
}

TEST_F(LanguageServiceTest, RecordWithoutAnIndexCountsAsSpanish) {
    // A record with a code but no selector index is read as index 0.
    defaults().setDictionary("UserDefaultLanguage", json{{"code", "eu"}});
    service().cambiarIdioma(0, std::make_shared<WelcomeVC>());
    EXPECT_TRUE(alerts->shown().empty());

    alerts->answerWith(cancel);
    service().cambiarIdioma(1, std::make_shared<WelcomeVC>());
    EXPECT_EQ(alerts->shown().size(), 1u);
}

TEST_F(LanguageServiceTest, CancelStoresNothingAndShowsTheGivenScreenOverAFreshMainScreen) {
    // The status button's action is set so that cancelling first clicks it, which shows the main
    // screen, before the given screen is shown.
    statusItemManager.statusItem->button()->setAction("showMainVC");
    const auto given = std::make_shared<WelcomeVC>();
    alerts->answerWith(cancel);

    service().cambiarIdioma(1, given);

    EXPECT_TRUE(nothingStored());
    EXPECT_TRUE(processes->starts.empty());
    EXPECT_TRUE(processes->exits.empty());
    EXPECT_EQ(statusItemManager.viewController, given);
    EXPECT_EQ(statusItemManager.popover->contentViewController(), given);
    EXPECT_TRUE(statusItemManager.popover->isShown());
    // The navigation lines in the diagnostic log show the order: main screen first, then the given
    // screen.
    const auto navigations = diagnosticLinesWith("navigateToVC(vc:): Vantreo.");
    ASSERT_EQ(navigations.size(), 2u);
    EXPECT_NE(navigations[0].find("Vantreo.MainMenuVC"), std::string::npos) << "the status button was clicked first";
    EXPECT_NE(navigations[1].find("Vantreo.WelcomeVC"), std::string::npos);
}

TEST_F(LanguageServiceTest, CancelWithoutAStatusItemShowsNothing) {
    // Without a status item there is nothing to click, so a cancel leaves no screen shown.
    statusItemManager.statusItem.reset();
    alerts->answerWith(cancel);

    service().cambiarIdioma(1, std::make_shared<WelcomeVC>());

    EXPECT_EQ(statusItemManager.viewController, nullptr);
    EXPECT_TRUE(nothingStored());
}

TEST_F(LanguageServiceTest, AlertClosedWithoutAnAnswerDoesNothing) {
    // The alert is closed without any button, which neither stores, relaunches nor navigates.
    alerts->answerWith(Alert::noButton);

    service().cambiarIdioma(1, std::make_shared<WelcomeVC>());

    EXPECT_TRUE(nothingStored());
    EXPECT_TRUE(processes->starts.empty());
    EXPECT_EQ(statusItemManager.viewController, nullptr);
}

// The relaunch command keeps the executable's path one word whatever it holds.
TEST(LanguageServiceRelaunch, CommandRunsTheExecutableAtAnyPath) {
    const TemporaryDirectory folder;
    // Each name holds a character the shell treats specially: space, double quote, dollar,
    // backquote and backslash.
    for (const std::string name : {"with space", "quote\"d", "dollar$HOME", "back`tick`", "back\\slash"}) {
        const auto directory = folder.path() / name;
        std::filesystem::create_directories(directory);
        const auto program = directory / "vantreo";
        const auto record = folder.path() / "ran";
        // The previous record is removed, so a program that never ran cannot pass on the last
        // name's output.
        std::filesystem::remove(record);
        // The script writes its own $0, the path the shell ran, so it equals the program's path
        // only if the command kept that path whole.
        std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << record.string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);

        QProcess shell;
        shell.start("/bin/sh", {"-c", QString::fromStdString(LanguageService::relaunchCommand(program.string()))});
        // Ten seconds is the limit; a shell that hangs fails this name instead of blocking the
        // run.
        ASSERT_TRUE(shell.waitForFinished(10000)) << name;

        std::ifstream ran(record);
        const std::string started((std::istreambuf_iterator<char>(ran)), {});
        EXPECT_EQ(started, program.string()) << name;
    }
}

}  // namespace
