#pragma once

#include <string>

// Why an OAuth 2.0 authorization ended without a credential. The description names what went wrong and
// never carries a code, token or secret.
struct OAuthError {
    enum class Code {
        invalidRequest,       // the client could not start (bad callback address, one already running)
        openerFailed,         // the authorize address could not be handed to the desktop
        callbackMismatch,     // the redirect is not to the callback address that was asked for
        stateMismatch,        // the redirect's state is not the one sent
        authorizationDenied,  // the server redirected with an "error" parameter
        missingCode,          // the redirect carries no code
        tokenRequestFailed,   // the token endpoint could not be reached
        tokenServerError,     // the token endpoint answered with an error status
        invalidTokenAnswer,   // the token answer is not a usable token
    };

    Code code;
    std::string localizedDescription;
};
