#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "identity/KalvorUserType.h"
#include "identity/WebViewHandler.h"
#include "platform/OAuth2Client.h"

// Runs one OAuth 2.0 login (authorization-code grant) against the authority's server of an account kind
// and hands the credential, or the error, to the caller. It keeps no login state: the caller decides what
// to do with the credential. Used on the main queue only.
class KalvorOauthService {
public:
    using Completion = OAuth2Client::Completion;

    // The application's own URL scheme: the callback address is "<scheme>://oauth-callback", and only
    // addresses of this scheme and host are handed to the client.
    static constexpr const char* callbackScheme = "vantreo";
    static constexpr const char* callbackHost = "oauth-callback";
    static constexpr const char* scope =
        "urn:kalvor:identity:global+urn:safelayer:eidas:sign:identity:profile+urn:safelayer:eidas:sign:identity:register";

    static KalvorOauthService& shared();

    // Starts a login; the completion runs once, on the main queue. Without a handler the desktop's browser
    // opens the login page. False, and no completion, when no client can be made.
    bool authorize(const std::optional<std::string>& dni, KalvorUserType userType,
                   std::shared_ptr<WebViewHandler> oAuthWebViewHandler, Completion completionHandler);
    // Absent when the server of the kind is not configured.
    std::shared_ptr<OAuth2Client> createCitizenOAuthInstance(const std::optional<std::string>& dni);
    void logout() {}

    // The client of the latest authorization: it has to live on until its redirect and token request end.
    std::shared_ptr<OAuth2Client> oAuthclient;

    KalvorOauthService(const KalvorOauthService&) = delete;
    KalvorOauthService& operator=(const KalvorOauthService&) = delete;

private:
    KalvorOauthService();

    std::shared_ptr<OAuth2Client> createProfesionalOAuthInstance(const std::optional<std::string>& dni);
    std::shared_ptr<OAuth2Client> createOAuthInstance(const std::string& consumerKey, const std::string& consumerSecret,
                                                      const std::string& oAuthUrlString,
                                                      const std::string& accessTokenUrlString,
                                                      const std::string& responseType);
    std::shared_ptr<OAuth2Client> clientFor(KalvorUserType userType, const std::optional<std::string>& dni);
};
