/*
 * Moves through the application's screens by clicking their widgets and running script in the
 * login page. openLogin goes from the welcome screen or the main menu to the login screen. logIn
 * fills in and sends the login form, then waits for the main menu with certificates stored. Each
 * step checks which controller navigation holds now through dynamic_pointer_cast.
 */
#include "LoginSteps.h"

#include <memory>

#include <nlohmann/json.hpp>

#include "LoginVC.h"
#include "MainMenuVC.h"
#include "WelcomeVC.h"
#include "identity/UserCertsManager.h"

namespace LoginSteps {

bool openLogin(Vantreo::StatusItemManager& navigation, KalvorUserType userType) {
    const bool personal = userType == KalvorUserType::citizen;
    // From the welcome screen the account kind is switched on and Continue clicked. The check just
    // below expects the main menu to be in place right after the click.
    if (const auto welcome = std::dynamic_pointer_cast<Vantreo::WelcomeVC>(navigation.viewController)) {
        (personal ? welcome->personalSwitch : welcome->profesionalSwitch)->click();
        welcome->continuarButton->click();
    }
    const auto main = std::dynamic_pointer_cast<Vantreo::MainMenuVC>(navigation.viewController);
    if (!main) return false;
    (personal ? main->personalAccountLinkButton : main->profesionalAccountLinkButton)->click();
    // True only when the link button has put the login screen in place.
    return std::dynamic_pointer_cast<Vantreo::LoginVC>(navigation.viewController) != nullptr;
}

QString fillAndSendScript(const std::string& user, const std::string& password) {
    // json dump turns each value into a quoted string literal the script can read, so a quote in
    // the password cannot end it early. For example, a"b becomes "a\"b".
    const std::string script = "(function () { const form = document.getElementById(" +
                               nlohmann::json(kLoginForm).dump() + ");"
                               " form.elements['username'].value = " + nlohmann::json(user).dump() + ";"
                               " form.elements['password'].value = " + nlohmann::json(password).dump() + ";"
                               " form.submit(); })();";
    return QString::fromStdString(script);
}

bool logIn(ScreenHarness& harness, Vantreo::StatusItemManager& navigation, QWebEngineView* view,
           const std::string& user, const std::string& password) {
    view->page()->runJavaScript(fillAndSendScript(user, password));
    return harness.waitFor(
        [&] {
            return std::dynamic_pointer_cast<Vantreo::MainMenuVC>(navigation.viewController) != nullptr &&
                   !UserCertsManager::shared().getAllCertificates().empty();
        },
        kLoginTimeout);
}

}  // namespace LoginSteps
