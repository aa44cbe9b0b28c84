// The screens from the keyboard alone, in the popover as the user sees them: Tab reaches every control and
// the focused control looks focused, Return clicks a screen's default button, Space toggles a switch, and
// Escape on an open list closes the list and leaves the popover open.
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "DebugVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"
#include "EveryScreen.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserPreferencesManager.h"
#include "qt/Popover.h"
#include "qt/Switch.h"

namespace {

using Vantreo::ViewController;

void settle() { QApplication::processEvents(); }

// A key as the window system delivers it: first the shortcut check at the widget that has the keyboard,
// then the press at the open pop-up list when there is one, else at that widget; both carry the same time
// stamp, a new one for every key.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    static ulong time = 1;
    ++time;
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    const auto send = [&](QEvent::Type type, QWidget* receiver) {
        QKeyEvent event(type, key, modifiers, text);
        event.setTimestamp(time);
        QApplication::sendEvent(receiver, &event);
    };
    const auto receiver = [] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup && popup->focusWidget()) return popup->focusWidget();
        return QApplication::focusWidget();
    };
    ASSERT_NE(receiver(), nullptr) << "no widget has the keyboard";
    send(QEvent::ShortcutOverride, receiver());
    ASSERT_NE(receiver(), nullptr) << "no widget has the keyboard";
    send(QEvent::KeyPress, receiver());
    if (receiver()) send(QEvent::KeyRelease, receiver());
    settle();
}

// The controls a user works with: buttons, switches, lists and text fields, where they can be seen.
std::vector<QWidget*> controlsOf(QWidget* screen) {
    std::vector<QWidget*> controls;
    for (QWidget* widget : screen->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                             qobject_cast<QLineEdit*>(widget);
        if (control && widget->isVisibleTo(screen) && widget->isEnabled()) controls.push_back(widget);
    }
    return controls;
}

QString nameOf(const QWidget* widget) {
    if (!widget) return QStringLiteral("nothing");
    if (widget->objectName().isEmpty()) return QString::fromLatin1(widget->metaObject()->className());
    return widget->objectName();
}

class KeyboardTest : public AppTestEnvironment {
protected:
    void show(const std::shared_ptr<ViewController>& screen) {
        statusItemManager.navigateToVC(screen);
        // The window system's activation of the popover, at once and whatever window was active before.
        QApplication::setActiveWindow(&popover());
        settle();
    }

    Popover& popover() { return *statusItemManager.popover; }
    ViewController* screen() { return statusItemManager.viewController.get(); }

    // Presses Tab until the keyboard is on the widget; fails after a whole round of the screen.
    void tabTo(QWidget* widget) {
        for (int step = 0; step < 40 && QApplication::focusWidget() != widget; ++step) press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), widget) << "Tab never reaches " << nameOf(widget).toStdString();
    }

    // A user who has linked both kinds: every card shows a row.
    static void storeSignedInUser() {
        storeCertificates({Certificado("p1", "ANA PEREZ GARCIA - 12345678Z", "Forlu", "12345678Z", true,
                                       TipoCertificado::ciudadano),
                           Certificado("k1", "ANA PEREZ GARCIA - 12345678Z", "KALVOR SOLUCIONES SL", "B12345678",
                                       true, TipoCertificado::profesional)});
        UserPreferencesManager::setPersonalOptionStatus(true);
        UserPreferencesManager::setProfessionalStatusOption(true);
        KalvorUserManager::shared().vincularCuentaPersonal();
        KalvorUserManager::shared().vincularCuentaProfesional();
    }
};

TEST_F(KeyboardTest, TabReachesEveryControlOfEveryScreenAndTheFocusedOneLooksFocused) {
    storeSignedInUser();
    for (const auto& [name, make] : everyScreen()) {
        SCOPED_TRACE(name);
        show(make());
        ASSERT_TRUE(popover().isShown());
        const auto controls = controlsOf(screen());
        ASSERT_FALSE(controls.empty());
        ASSERT_NE(QApplication::focusWidget(), nullptr) << "the screen opens without the keyboard";
        EXPECT_EQ(QApplication::focusWidget(), screen()) << "the keyboard is not on the screen";

        std::set<QWidget*> reached;
        for (std::size_t step = 0; step < 2 * controls.size() + 2; ++step) {
            reached.insert(QApplication::focusWidget());
            press(Qt::Key_Tab);
        }
        for (QWidget* control : controls) {
            EXPECT_TRUE(reached.count(control)) << nameOf(control).toStdString() << " is never reached with Tab";
            control->setFocus(Qt::TabFocusReason);
            settle();
            const QImage focused = control->grab().toImage();
            control->clearFocus();
            settle();
            const QImage unfocused = control->grab().toImage();
            EXPECT_NE(focused, unfocused) << nameOf(control).toStdString() << " looks the same with the keyboard on it";
        }
    }
}

// The rows are made after the screen's own controls; Tab still reaches each where its card shows it, and
// nothing but controls takes a stop.
TEST_F(KeyboardTest, OnTheMainScreenTabGoesThroughTheCardsFromTopToBottom) {
    storeSignedInUser();
    show(std::make_shared<Vantreo::MainMenuVC>());
    std::vector<std::string> order;
    for (int step = 0; step < 5; ++step) {
        press(Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        const bool inRow = focused && focused->objectName() == QStringLiteral("certStatusButton");
        order.push_back(inRow ? "row" : nameOf(focused).toStdString());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"debugButton", "settingsButton", "row", "row", "exitButton"}));
}

TEST_F(KeyboardTest, ReturnClicksTheDefaultButtonOnlyWhileItCanBeClicked) {
    show(std::make_shared<Vantreo::WelcomeVC>());
    auto* welcome = dynamic_cast<Vantreo::WelcomeVC*>(screen());
    ASSERT_NE(welcome, nullptr);

    press(Qt::Key_Return);
    EXPECT_EQ(screen(), welcome) << "Continuar is disabled while no account kind is chosen";

    tabTo(welcome->personalSwitch);
    press(Qt::Key_Return);
    EXPECT_EQ(screen(), welcome) << "Return toggled the switch or left the screen";
    press(Qt::Key_Space);
    EXPECT_TRUE(welcome->personalSwitch->isOn());
    EXPECT_TRUE(welcome->continuarButton->isEnabled());

    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_NE(dynamic_cast<Vantreo::MainMenuVC*>(screen()), nullptr);
    EXPECT_TRUE(UserPreferencesManager::personalOptionStatus());
}

TEST_F(KeyboardTest, EscapeOnAnOpenLanguageListClosesTheListAndKeepsThePopover) {
    show(std::make_shared<Vantreo::SettingsVC>());
    auto* settings = dynamic_cast<Vantreo::SettingsVC*>(screen());
    ASSERT_NE(settings, nullptr);
    tabTo(settings->selectorIdioma);
    press(Qt::Key_Down, Qt::AltModifier);
    QAbstractItemView* list = settings->selectorIdioma->view();
    ASSERT_TRUE(list->isVisible()) << "Alt+Down does not open the list";

    press(Qt::Key_Escape);
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(popover().isShown());
    EXPECT_EQ(screen(), settings);
    EXPECT_EQ(settings->selectorIdioma->selectedTag(), 0) << "Escape changed the language";
}

TEST_F(KeyboardTest, ReturnOnAnOpenLanguageListChoosesTheLanguageAndStaysOnTheScreen) {
    show(std::make_shared<Vantreo::SettingsVC>());
    auto* settings = dynamic_cast<Vantreo::SettingsVC*>(screen());
    ASSERT_NE(settings, nullptr);
    tabTo(settings->selectorIdioma);
    press(Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(settings->selectorIdioma->view()->isVisible());

    // The language in use: choosing it changes nothing, so the screen must stay as it is.
    press(Qt::Key_Return);
    EXPECT_FALSE(settings->selectorIdioma->view()->isVisible());
    EXPECT_EQ(screen(), settings) << "the key that chose the language also clicked the default button";
    EXPECT_TRUE(popover().isShown());
}

// Welcome -> main -> settings and back to main, touching nothing but the keyboard.
TEST_F(KeyboardTest, FromTheWelcomeScreenToTheSettingsAndBackWithTheKeyboardAlone) {
    show(std::make_shared<Vantreo::WelcomeVC>());
    auto* welcome = dynamic_cast<Vantreo::WelcomeVC*>(screen());
    ASSERT_NE(welcome, nullptr);
    tabTo(welcome->profesionalSwitch);
    press(Qt::Key_Space);
    tabTo(welcome->continuarButton);
    press(Qt::Key_Space);

    auto* main = dynamic_cast<Vantreo::MainMenuVC*>(screen());
    ASSERT_NE(main, nullptr);
    auto* settingsButton = main->findChild<QPushButton*>(QStringLiteral("settingsButton"));
    ASSERT_NE(settingsButton, nullptr);
    tabTo(settingsButton);
    press(Qt::Key_Space);

    auto* settings = dynamic_cast<Vantreo::SettingsVC*>(screen());
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->profesionalSwitch->isOn());
    tabTo(settings->selectorIdioma);
    press(Qt::Key_Down, Qt::AltModifier);
    press(Qt::Key_Escape);
    EXPECT_TRUE(popover().isShown());
    tabTo(settings->personalSwitch);
    press(Qt::Key_Space);
    press(Qt::Key_Return);

    EXPECT_NE(dynamic_cast<Vantreo::MainMenuVC*>(screen()), nullptr);
    EXPECT_TRUE(UserPreferencesManager::personalOptionStatus());
    EXPECT_TRUE(UserPreferencesManager::professionalStatusOption());
}

}  // namespace
