#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/HttpSession.h"
#include "platform/OAuthCredential.h"
#include "platform/OAuthError.h"
#include "platform/OAuthURLHandler.h"
#include "platform/URLComponents.h"

// An OAuth 2.0 client for the authorization-code grant (RFC 6749, 4.1) with HTTP Basic client
// authentication at the token endpoint (2.3.1). One client runs one authorization: the authorize
// address goes to the handler (or the desktop's browser), the redirect comes back through
// handleRedirectURL(), and the code is exchanged for the credential. Used on the main queue only.
class OAuth2Client : public std::enable_shared_from_this<OAuth2Client> {
public:
    using Completion = std::function<void(std::shared_ptr<const OAuthCredential>, std::optional<OAuthError>)>;

    // The authorize address is used as it stands, with any query it already carries: whoever puts a
    // value into it percent-encodes that value.
    static std::shared_ptr<OAuth2Client> make(std::string clientId, std::string clientSecret,
                                              std::string authorizeURL, std::string accessTokenURL,
                                              std::string responseType);

    // Without a handler the desktop's browser opens the authorize address.
    void setAuthorizeURLHandler(std::shared_ptr<OAuthURLHandler> handler) { handler_ = std::move(handler); }
    const std::shared_ptr<OAuthURLHandler>& authorizeURLHandler() const { return handler_; }

    // Hands the full authorize address to the opener before returning. The completion runs exactly once,
    // on the main queue, with the credential or an error. False, with no completion, when the callback
    // is not an address or this client already runs an authorization. Scope values are separated by
    // blanks or by "+" (as in a form-encoded query); each value is encoded on its own.
    bool authorize(const std::string& callbackURL, const std::string& scope, const std::string& state,
                   Completion completion);

    // The redirect of the running authorization. Ends it with an error unless the address is the callback
    // address, carries the state that was sent, no "error" and a code; otherwise exchanges the code.
    // False when no authorization waits for a redirect.
    bool handleRedirectURL(const std::string& url);

    // The authorize address with the authorization request's parameters added.
    std::string authorizationRequestURL(const std::string& callbackURL, const std::string& scope,
                                        const std::string& state) const;

private:
    OAuth2Client(std::string clientId, std::string clientSecret, std::string authorizeURL,
                 std::string accessTokenURL, std::string responseType);

    struct Pending {
        URLComponents callback;
        std::string callbackURL;
        std::string state;
        Completion completion;
        bool settled = false;  // the redirect was taken, or the end is already on its way
    };

    void exchange(const std::string& code);
    HttpRequest tokenRequest(const std::string& code) const;
    void tokenAnswered(const std::optional<HttpResponse>& response, const std::optional<HttpError>& error);
    void finish(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error);
    void finishLater(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error);

    std::string clientId_;
    std::string clientSecret_;
    std::string authorizeURL_;
    std::string accessTokenURL_;
    std::string responseType_;
    std::shared_ptr<OAuthURLHandler> handler_;
    std::optional<Pending> pending_;
};
