#pragma once

#include <chrono>
#include <string>

#include <QString>
#include <QWebEngineView>

#include "ScreenHarness.h"
#include "StatusItemManager.h"
#include "identity/KalvorUserType.h"

// The steps of a login through the application's own screens, as a user takes them.
namespace LoginSteps {

// The id of the authority's login form.
inline constexpr const char* kLoginForm = "login";

// How long a busy machine may take: for the first screen, for the authority's page, for a whole login.
inline constexpr std::chrono::seconds kScreenTimeout{20};
inline constexpr std::chrono::seconds kPageTimeout{60};
inline constexpr std::chrono::seconds kLoginTimeout{120};

// From the first screen to the login screen of the account kind, with the clicks a user makes: on a first
// run the welcome screen's switch of the account kind and Continue, then the main screen's button that
// links that account. True once the login screen shows.
bool openLogin(Vantreo::StatusItemManager& navigation, KalvorUserType userType);

// A script that fills in the login form and sends it. The values reach the page as JSON string literals,
// so that no character of them can change the script.
QString fillAndSendScript(const std::string& user, const std::string& password);

// Fills in and sends the login page's form, then waits for the main screen with a stored certificate: the
// login screen stores the certificates before it hands over, so a main screen without them is the screen of
// a failed login (or of a missing network, shown while the login goes on).
bool logIn(ScreenHarness& harness, Vantreo::StatusItemManager& navigation, QWebEngineView* view,
           const std::string& user, const std::string& password);

}  // namespace LoginSteps
