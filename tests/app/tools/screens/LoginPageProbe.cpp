//   login_page_probe [es|eu]
//
// Opens the login screen of the personal account through the application's own screens, in the language
// given (stored as the user's choice first) or else the one stored, on the desktop that DISPLAY names, and
// waits for the authority's login page to load and fade in; then gives the keyboard to the page's user
// field, emptied, so that keys typed at the desktop go there, and reports on standard output:
//
//   popover <x> <y> <width> <height>     where the popover is on the screen
//   view <x> <y> <width> <height>        where the login page is on the screen
//   user <value>                         the user field's value as the page has it, at each change
//
// Runs until it is ended; ends with 1 when the login page does not show. Runs in the data folders that
// XDG_DATA_HOME and XDG_CONFIG_HOME name, against the deployment's servers.
#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include <QApplication>
#include <QPropertyAnimation>
#include <QRect>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "LanguageService.h"
#include "LoginSteps.h"
#include "ScreenHarness.h"
#include "qt/Popover.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kReadBack = 200ms;
constexpr const char* kEmptyAndFocusUser =
    "(function () { const field = document.getElementById('login').elements['username'];"
    " field.value = ''; field.focus(); return document.activeElement === field; })()";
constexpr const char* kUserValue = "document.getElementById('login').elements['username'].value";

int fail(const std::string& message) {
    std::cerr << "login_page_probe: " << message << std::endl;
    return 1;
}

void report(const std::string& what, const QWidget& widget) {
    const QRect area(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    std::cout << what << ' ' << area.x() << ' ' << area.y() << ' ' << area.width() << ' ' << area.height()
              << std::endl;
}

bool fadedIn(const QWidget& screen) {
    const auto* fadeIn = screen.findChild<QPropertyAnimation*>();
    return !fadeIn || fadeIn->state() == QAbstractAnimation::Stopped;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string(argv[1]) != "es" && std::string(argv[1]) != "eu")) {
        std::cerr << "usage: login_page_probe [es|eu]" << std::endl;
        return 2;
    }
    if (argc == 2) Vantreo::LanguageService::shared().changeLanguage(argv[1]);
    ScreenHarness harness(argc, argv);
    auto& navigation = harness.statusItemManager();
    if (!harness.waitFor([&] { return navigation.viewController != nullptr; }, LoginSteps::kScreenTimeout))
        return fail("the popover did not open by itself");
    if (!LoginSteps::openLogin(navigation, KalvorUserType::citizen))
        return fail("the main screen did not open the login screen");
    auto* view = navigation.viewController->findChild<QWebEngineView*>();
    if (!view) return fail("the login screen has no web view");
    std::string lastPage;
    if (!harness.waitForElement(view, LoginSteps::kLoginForm, LoginSteps::kPageTimeout, lastPage))
        return fail("the login page did not load; last page: " + lastPage);
    if (!harness.waitFor([&] { return fadedIn(*navigation.viewController); }, LoginSteps::kPageTimeout))
        return fail("the login page did not fade in");

    auto* popover = navigation.popover.get();
    popover->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    bool focused = false;
    view->page()->runJavaScript(kEmptyAndFocusUser, [&focused](const QVariant& result) { focused = result.toBool(); });
    if (!harness.waitFor([&] { return focused; }, LoginSteps::kPageTimeout))
        return fail("the user field did not take the keyboard");
    report("popover", *popover);
    report("view", *view);

    auto value = std::make_shared<QString>();
    QTimer readBack;
    QObject::connect(&readBack, &QTimer::timeout, view, [view, value] {
        view->page()->runJavaScript(kUserValue, [value](const QVariant& result) {
            if (result.toString() == *value) return;
            *value = result.toString();
            std::cout << "user " << value->toStdString() << std::endl;
        });
    });
    readBack.start(kReadBack);
    return QApplication::exec();
}
