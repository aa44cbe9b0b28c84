// The tray item's first screen and every change of the popover's screen, on real widgets.
#include <memory>

#include <gtest/gtest.h>

#include "LoginVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "StatusItemManager.h"
#include "WelcomeVC.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"

namespace {

using Vantreo::StatusItemManager;

// The identity fixture provides SetUp, the stores and diagnosticLinesWith for reading the
// diagnostic log.
class StatusItemManagerTest : public IdentityStoreFixture {
protected:
    static void storeOneCertificate() {
        UserCertsManager::shared().createMockUserCerts();
    }

    // awakeFromNib builds the tray item and the popover; a manager constructed without it has
    // neither, as the last test shows.
    std::unique_ptr<StatusItemManager> loadedManager() {
        auto manager = std::make_unique<StatusItemManager>();
        manager->awakeFromNib();
        return manager;
    }
};

// The welcome screen is first only when there is no certificate and neither account kind is shown;
// any one of the three conditions is enough for the main screen.
TEST_F(StatusItemManagerTest, FirstScreenFollowsStoredCertificatesAndShownAccountKinds) {
    struct Case {
        bool certificate;
        bool personal;
        bool professional;
        const char* action;
    };
    for (const auto& c : {Case{false, false, false, "showWelcomeVC"}, Case{true, false, false, "showMainVC"},
                          Case{false, true, false, "showMainVC"}, Case{false, false, true, "showMainVC"},
                          Case{true, true, true, "showMainVC"}}) {
        // The fixture's setup is run again for every case, so each case starts from it and not
        // from the previous case's certificate and preferences.
        SetUp();
        if (c.certificate) storeOneCertificate();
        UserPreferencesManager::setPersonalOptionStatus(c.personal);
        UserPreferencesManager::setProfessionalStatusOption(c.professional);
        const auto manager = loadedManager();
        // On failure the three flags print as digits, for example "100" for a certificate alone.
        EXPECT_EQ(manager->statusItem->button()->action(), c.action)
            << c.certificate << c.personal << c.professional;
        EXPECT_EQ(manager->statusItem->button()->target(), manager.get());
        EXPECT_FALSE(manager->statusItem->button()->image().isNull()) << "the tray icon is the bundle's logo";
        EXPECT_EQ(manager->popover->behavior(), Popover::Behavior::transient);
        EXPECT_TRUE(manager->popover->shouldHideAnchor());
    }
}

// The first click shows the welcome screen and changes the button's action to showMainVC for good;
// each later click builds a new MainMenuVC.
TEST_F(StatusItemManagerTest, FirstClickShowsWelcomeAndEveryLaterClickTheMainScreen) {
    const auto manager = loadedManager();
    manager->statusItem->button()->performClick();
    ASSERT_TRUE(std::dynamic_pointer_cast<Vantreo::WelcomeVC>(manager->viewController));
    EXPECT_TRUE(manager->popover->isShown());
    EXPECT_EQ(manager->popover->contentViewController(), manager->viewController);
    EXPECT_EQ(manager->statusItem->button()->action(), "showMainVC");

    // Closing the popover without Continue still leaves the main screen as the button's screen.
    manager->popover->close();
    manager->statusItem->button()->performClick();
    const auto first = std::dynamic_pointer_cast<Vantreo::MainMenuVC>(manager->viewController);
    ASSERT_TRUE(first);
    manager->statusItem->button()->performClick();
    const auto second = std::dynamic_pointer_cast<Vantreo::MainMenuVC>(manager->viewController);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second) << "each click builds the main screen afresh";
    // Exactly two lines, one for each of the two clicks that led to the main screen.
    const auto line = diagnosticLinesWith("navigateToVC(vc:): Vantreo.MainMenuVC");
    EXPECT_EQ(line.size(), 2u);
}

// While a LoginVC is current, showMainVC shows that same login screen again instead of building
// the main screen. The user type is spelled as the enum declares it.
TEST_F(StatusItemManagerTest, ClickWhileLoggingInShowsTheSameLoginScreen) {
    const auto manager = loadedManager();
    manager->showLoginVC(KalvorUserType::profesional);
    const auto login = std::dynamic_pointer_cast<Vantreo::LoginVC>(manager->viewController);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userType, KalvorUserType::profesional);
    manager->popover->close();
    manager->showMainVC();
    EXPECT_EQ(manager->viewController, login);
    EXPECT_TRUE(manager->popover->isShown());
}

// showReportVC remembers the current screen object in prevViewController, and showPrevVC puts that
// very object back as the popover's content.
TEST_F(StatusItemManagerTest, ReportScreenReturnsToTheVeryScreenThatOpenedIt) {
    const auto manager = loadedManager();
    manager->showSettingsVC();
    const auto settings = manager->viewController;
    ASSERT_TRUE(std::dynamic_pointer_cast<Vantreo::SettingsVC>(settings));
    manager->showReportVC();
    EXPECT_TRUE(std::dynamic_pointer_cast<Vantreo::ReportVC>(manager->viewController));
    EXPECT_EQ(manager->prevViewController, settings);
    manager->showPrevVC();
    EXPECT_EQ(manager->viewController, settings);
    EXPECT_EQ(manager->popover->contentViewController(), settings);
}

// Navigating while the popover is shown swaps its content: the old screen is detached from the
// popover and hidden.
TEST_F(StatusItemManagerTest, NavigationWhileOpenReplacesTheContentInPlace) {
    const auto manager = loadedManager();
    manager->showSettingsVC();
    const auto settings = manager->viewController;
    manager->showWelcomeVC();
    EXPECT_TRUE(manager->popover->isShown());
    EXPECT_NE(manager->popover->contentViewController(), settings);
    EXPECT_EQ(settings->parentWidget(), nullptr) << "the replaced screen left the popover";
    EXPECT_TRUE(settings->isHidden());
}

// reloadCurrentVC reopens a closed popover with the same screen object rather than a rebuilt one.
TEST_F(StatusItemManagerTest, ReloadShowsTheClosedPopoverAgainWithItsScreen) {
    const auto manager = loadedManager();
    manager->showSettingsVC();
    const auto settings = manager->viewController;
    manager->popover->close();
    ASSERT_FALSE(manager->popover->isShown());
    manager->reloadCurrentVC();
    EXPECT_TRUE(manager->popover->isShown());
    EXPECT_EQ(manager->viewController, settings);
    EXPECT_EQ(manager->popover->contentViewController(), settings);
}

// Without awakeFromNib, navigation and reload change nothing and each writes one diagnostic line.
// After initStatusItem only the tray item exists, so the line shows a button but still no popover,
// and the action set at creation stays.
TEST_F(StatusItemManagerTest, WithoutPopoverOrTrayButtonNothingChangesAndTheLogSaysWhatIsMissing) {
    StatusItemManager manager;  // not loaded: neither tray item nor popover exists
    manager.showSettingsVC();
    EXPECT_EQ(manager.viewController, nullptr);
    manager.reloadCurrentVC();
    EXPECT_EQ(diagnosticLinesWith("Something is missing: Popover -> nil, TrayIconButton -> nil").size(), 2u);

    manager.initStatusItem();
    manager.showWelcomeVC();
    EXPECT_EQ(manager.statusItem->button()->action(), "showWelcomeVC") << "a failed navigation keeps the action";
    const auto lines = diagnosticLinesWith("Something is missing: Popover -> nil, TrayIconButton -> <StatusItem: ");
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
