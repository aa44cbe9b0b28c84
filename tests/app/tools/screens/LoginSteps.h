#pragma once

#include <string>

#include <QString>

#include "StatusItemManager.h"
#include "identity/KalvorUserType.h"

// The steps of a login through the application's own screens, as a user takes them.
namespace LoginSteps {

// The id of the authority's login form.
inline constexpr const char* kLoginForm = "login";

// From the first screen to the login screen of the account kind, with the clicks a user makes: on a first
// run the welcome screen's switch of the account kind and Continue, then the main screen's button that
// links that account. True once the login screen shows.
bool openLogin(Vantreo::StatusItemManager& navigation, KalvorUserType userType);

// A script that fills in the login form and sends it. The values reach the page as JSON string literals,
// so that no character of them can change the script.
QString fillAndSendScript(const std::string& user, const std::string& password);

}  // namespace LoginSteps
