#pragma once

#include <string>

#include <httplib.h>

#include "support/FormEncoding.h"

// The parameters of one OAuth 2.0 authorization request (RFC 6749, section 4.1.1, with OpenID Connect's
// login hint and the authentication flows in acr_values), as the authorize address or the login form
// carries them.
struct AuthorizeRequest {
    std::string responseType;
    std::string clientId;
    std::string redirectUri;
    std::string scope;
    std::string state;
    std::string acrValues;
    std::string loginHint;

    static AuthorizeRequest fromParams(const httplib::Params& params);
    // The same parameters again, for the login form's hidden fields and for the login page's query.
    FormFields fields() const;
    // Where a granted request sends the browser: the redirect address with the code and the same state.
    std::string redirectWithCode(const std::string& code) const;
};

// An address of the application's own scheme with the host "oauth-callback" and nothing after it.
bool isApplicationCallback(const std::string& address);
