#pragma once

#include <string>

#include "support/AuthorizeRequest.h"

// The fake authority's login page: shows the authentication flows and the login hint it was asked for and
// holds a form that posts the user's credentials, with the authorization request in hidden fields, to
// formAction. A non-empty notice (a refused login) is shown above the form.
std::string renderLoginPage(const AuthorizeRequest& request, const std::string& formAction, const std::string& notice);
