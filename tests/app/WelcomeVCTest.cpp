// The welcome screen on real widgets: what it loads, the Continue rule and look, and its three actions.
#include <memory>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include "LanguageChoiceFixture.h"
#include "LanguageService.h"
#include "MainMenuVC.h"
#include "WelcomeVC.h"
#include "identity/UserPreferencesManager.h"
#include "qt/Layer.h"

namespace {

using Vantreo::LanguageService;
using Vantreo::WelcomeVC;

// The grey bezel and title a disabled Continue is expected to show, both in its palette and as
// drawn.
const QColor disabledBezel(238, 238, 238);
const QColor disabledTitle(170, 170, 170);

// Read at each call from the application palette, so the expected enabled bezel follows the
// platform's highlight colour.
QColor accent() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }

// The defaulted == compares bezel and title together, so one expectation covers both colours.
struct Look {
    QColor bezel;
    QColor title;
    bool operator==(const Look&) const = default;
};

// The colours Continue shows in its current state.
Look lookOf(QPushButton* button) {
    // Polishing first applies the style, so the palette read below is the one used for painting.
    button->ensurePolished();
    // The group matches the button's state, so a disabled button is judged by its Disabled
    // colours, not the Active ones it is not showing.
    const auto group = button->isEnabled() ? QPalette::Active : QPalette::Disabled;
    return {button->palette().color(group, QPalette::Button), button->palette().color(group, QPalette::ButtonText)};
}

// The bezel as drawn, left of the title.
QColor drawnBezel(QPushButton* button) {
    // At 200 by 34, the point (8, 17) sits on the vertical middle (34 / 2 = 17), 8 px in from the
    // left edge, on the bezel before the centred title.
    button->resize(200, 34);
    // Grabbing renders the widget, so this checks the painted pixel, not only the palette entry.
    return button->grab().toImage().pixelColor(8, 17);
}

class WelcomeVCTest : public LanguageChoiceFixture {
protected:
    // Calls view() before handing the screen out, so every test works on a screen whose widgets
    // are already loaded.
    std::shared_ptr<WelcomeVC> loadedScreen() {
        auto screen = std::make_shared<WelcomeVC>();
        screen->view();
        return screen;
    }

    // As picking the item from the pop-up's list does.
    static void choose(Vantreo::PopUpButtonWithHover* popUp, int tag) {
        // Selecting by tag, then emitting activated with the resulting index, reproduces the
        // signal a pick from the list sends. The assert stops the test when no item has the tag.
        ASSERT_TRUE(popUp->selectItemWithTag(tag));
        emit popUp->activated(popUp->currentIndex());
    }
};

TEST_F(WelcomeVCTest, FirstRunShowsBothSwitchesOffSpanishAndAGreyedContinue) {
    const auto screen = loadedScreen();

    EXPECT_FALSE(screen->personalSwitch->isOn());
    EXPECT_FALSE(screen->profesionalSwitch->isOn());
    EXPECT_EQ(screen->selectorIdioma->selectedTag(), LanguageService::LANGUAGE_ES_INDEX);
    EXPECT_EQ(screen->selectorIdioma->currentText().toStdString(), "Español");
    EXPECT_FALSE(screen->continuarButton->isEnabled());
    EXPECT_EQ(lookOf(screen->continuarButton), (Look{disabledBezel, disabledTitle}));
    EXPECT_EQ(drawnBezel(screen->continuarButton), disabledBezel);
    EXPECT_EQ(screen->continuarButton->text().toStdString(), "Continuar");
    EXPECT_EQ(Layer::of(screen.get())->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(screen->vantreoKalvorTitle->text().toStdString(), "Vantreo");
}

TEST_F(WelcomeVCTest, LoadingFollowsTheStoredPreferencesAndLanguage) {
    struct Case {
        bool personal;
        bool professional;
        const char* language;
        int tag;
    };
    // A null language leaves the stored one untouched and expects tag 0, the same as "es"; "eu"
    // expects tag 1. Continue's state and bezel follow whether either switch is on.
    for (const auto& c : {Case{true, false, nullptr, 0}, Case{false, true, "eu", 1}, Case{true, true, "es", 0},
                          Case{false, false, "eu", 1}}) {
        startAfresh();
        UserPreferencesManager::setPersonalOptionStatus(c.personal);
        UserPreferencesManager::setProfessionalStatusOption(c.professional);
        // The language is changed before the screen loads, so the selector must pick up the stored
        // choice when it loads.
        if (c.language) LanguageService::shared().changeLanguage(c.language);

        const auto screen = loadedScreen();

        SCOPED_TRACE(testing::Message() << c.personal << c.professional << (c.language ? c.language : "-"));
        EXPECT_EQ(screen->personalSwitch->isOn(), c.personal);
        EXPECT_EQ(screen->profesionalSwitch->isOn(), c.professional);
        EXPECT_EQ(screen->selectorIdioma->selectedTag(), c.tag);
        EXPECT_EQ(screen->continuarButton->isEnabled(), c.personal || c.professional);
        EXPECT_EQ(lookOf(screen->continuarButton).bezel, c.personal || c.professional ? accent() : disabledBezel);
    }
}

TEST_F(WelcomeVCTest, ContinueIsEnabledWhileAnAccountKindIsSwitchedOn) {
    enum Click { personal, professional };
    struct Step {
        Click click;
        bool enabled;
    };
    // Each click toggles one switch. In the third sequence, personal on (true), professional on
    // (true), personal off (still true, professional is on), professional off (false): Continue
    // greys only when the last switch goes off.
    const std::vector<std::vector<Step>> sequences = {
        {{personal, true}, {personal, false}},
        {{professional, true}, {professional, false}},
        {{personal, true}, {professional, true}, {personal, true}, {professional, false}},
        {{professional, true}, {personal, true}, {professional, true}, {personal, false}},
    };
    // An enabled Continue shows the highlight bezel with a white title.
    const Look enabledLook{accent(), QColor(Qt::white)};
    const Look disabledLook{disabledBezel, disabledTitle};
    for (std::size_t index = 0; index < sequences.size(); ++index) {
        // A fresh screen for each sequence, so both switches start off.
        const auto screen = loadedScreen();
        for (std::size_t step = 0; step < sequences[index].size(); ++step) {
            const auto& s = sequences[index][step];
            (s.click == personal ? screen->personalSwitch : screen->profesionalSwitch)->click();
            SCOPED_TRACE(testing::Message() << "sequence " << index << ", step " << step);
            EXPECT_EQ(screen->continuarButton->isEnabled(), s.enabled);
            EXPECT_EQ(lookOf(screen->continuarButton), s.enabled ? enabledLook : disabledLook);
            EXPECT_EQ(drawnBezel(screen->continuarButton), s.enabled ? accent() : disabledBezel);
            // The label stays the same in both states; only the colours change.
            EXPECT_EQ(screen->continuarButton->text().toStdString(), "Continuar");
        }
    }
}

TEST_F(WelcomeVCTest, ContinueStoresTheChoiceAndShowsTheMainScreen) {
    struct Case {
        bool personal;
        bool professional;
    };
    // Both switches off is left out, because Continue is then disabled and its click would test
    // nothing.
    for (const auto& c : {Case{false, true}, Case{true, false}, Case{true, true}}) {
        startAfresh();
        const auto screen = loadedScreen();
        // Hands the screen to the status item manager, so the click on Continue replaces it with
        // the main screen.
        statusItemManager.navigateToVC(screen);
        if (c.personal) screen->personalSwitch->click();
        if (c.professional) screen->profesionalSwitch->click();

        screen->continuarButton->click();

        SCOPED_TRACE(testing::Message() << c.personal << c.professional);
        EXPECT_EQ(UserPreferencesManager::personalOptionStatus(), c.personal);
        EXPECT_EQ(UserPreferencesManager::professionalStatusOption(), c.professional);
        EXPECT_TRUE(std::dynamic_pointer_cast<Vantreo::MainMenuVC>(statusItemManager.viewController));
        EXPECT_EQ(statusItemManager.popover->contentViewController(), statusItemManager.viewController);
        EXPECT_TRUE(statusItemManager.popover->isShown());
    }
}

TEST_F(WelcomeVCTest, ScreenOutlivesTheClickThatNavigatesAwayFromIt) {
    // Watches without owning, so the screen's lifetime depends only on the manager after the block
    // ends.
    std::weak_ptr<WelcomeVC> watched;
    QPushButton* continuar = nullptr;
    {
        const auto screen = loadedScreen();
        statusItemManager.navigateToVC(screen);
        screen->personalSwitch->click();
        watched = screen;
        // A raw pointer to the button is kept past the block. It stays valid only because the
        // manager still holds the screen.
        continuar = screen->continuarButton;
    }

    continuar->click();

    // Right after the click the screen is still alive, so the navigation does not free the widget
    // whose click handler is still running.
    EXPECT_FALSE(watched.expired()) << "the button is still delivering its click";
    runLoop.runUntilIdle();
    // Only once the run loop has gone idle has the navigation let go of the screen.
    EXPECT_TRUE(watched.expired()) << "the navigation let go of the screen";
}

TEST_F(WelcomeVCTest, CloseEndsTheProcessAtOnceAndStoresNothing) {
    const auto screen = loadedScreen();
    screen->personalSwitch->click();

    screen->cerrarButton->click();

    // Exactly one exit, with code 0, and nothing launched or stored, even though a switch was
    // clicked first.
    EXPECT_EQ(processes->exits, std::vector<int>{0});
    EXPECT_TRUE(terminateRequests.empty()) << "no terminate request goes through the delegate";
    EXPECT_TRUE(processes->starts.empty());
    EXPECT_TRUE(nothingStored());
}

TEST_F(WelcomeVCTest, ChoosingTheStoredLanguageDoesNothing) {
    // The null case keeps the first-run language; the "eu" case stores a choice first. Either way
    // the test then picks the language already in effect.
    for (const char* stored : {static_cast<const char*>(nullptr), "eu"}) {
        startAfresh();
        if (stored) LanguageService::shared().changeLanguage(stored);
        const auto before = LanguageService::shared().getSelectedLanguage();
        const auto screen = loadedScreen();

        // selectorIndex maps the stored language to its selector tag, so this picks the item
        // already shown.
        choose(screen->selectorIdioma, LanguageService::selectorIndex(before));

        EXPECT_TRUE(alerts->shown().empty());
        EXPECT_EQ(LanguageService::shared().getSelectedLanguage(), before);
        EXPECT_TRUE(processes->exits.empty());
    }
}

TEST_F(WelcomeVCTest, ChoosingAnotherLanguageAsksAndOnConfirmRelaunchesInIt) {
    const auto screen = loadedScreen();
    // Answer 0 is taken as confirming the change. The cancel test below answers 1.
    alerts->answerWith(0);

    choose(screen->selectorIdioma, LanguageService::LANGUAGE_EU_INDEX);

    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(LanguageService::shared().getSelectedLanguage()["code"], "eu");
    ASSERT_EQ(processes->starts.size(), 1u);
    // The relaunch goes through one start of the shell, followed by an exit with 0.
    EXPECT_EQ(processes->starts[0].program, "/bin/sh");
    EXPECT_EQ(processes->exits, std::vector<int>{0});
}

TEST_F(WelcomeVCTest, CancelledLanguageChangeShowsAFreshWelcomeScreenWithTheStoredChoices) {
    const auto screen = loadedScreen();
    statusItemManager.navigateToVC(screen);
    screen->profesionalSwitch->click();
    // The switch is clicked but not stored, then the change is cancelled with answer 1.
    alerts->answerWith(1);

    choose(screen->selectorIdioma, LanguageService::LANGUAGE_EU_INDEX);

    const auto shown = std::dynamic_pointer_cast<WelcomeVC>(statusItemManager.viewController);
    ASSERT_TRUE(shown);
    // The manager now shows a new welcome screen, not the one that was clicked.
    EXPECT_NE(shown, screen);
    // The stored language was not changed, so the fresh screen shows Spanish again, and its switch
    // is off because the earlier click was never stored.
    EXPECT_EQ(shown->selectorIdioma->selectedTag(), LanguageService::LANGUAGE_ES_INDEX);
    EXPECT_FALSE(shown->profesionalSwitch->isOn()) << "the switch was never stored";
    EXPECT_TRUE(nothingStored());
    EXPECT_TRUE(processes->exits.empty());
}

TEST_F(WelcomeVCTest, WindowPlacementMovesOnlyAScreenThatIsShown) {
    const auto screen = loadedScreen();
    screen->move(10, 10);
    screen->adjustWindowPosition();
    screen->centerWindow();
    // Before the screen is shown, neither placement call moves it.
    EXPECT_EQ(screen->pos(), QPoint(10, 10)) << "not in a window yet";

    screen->show();
    screen->adjustWindowPosition();
    // Once shown, adjustWindowPosition puts the window at (200, 200).
    EXPECT_EQ(screen->window()->pos(), QPoint(200, 200));
    screen->centerWindow();
    const QRect display = QGuiApplication::primaryScreen()->geometry();
    // Within one pixel, because centring a frame with integer coordinates can round by one.
    EXPECT_LE((screen->window()->frameGeometry().center() - display.center()).manhattanLength(), 1);
    screen->hide();
}

}  // namespace
