#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "support/AuthorizeRequest.h"

// An access token as the token endpoint hands it out.
struct IssuedToken {
    std::string accessToken;
    std::chrono::seconds expiresIn;
};

// The OAuth 2.0 side of the fake authority: the one registered client, the user's login, the browser
// sessions that the login opens, the one-use authorization codes and the tokens issued for them.
// Every member may be called from any thread.
class FakeOAuthAuthority {
public:
    static constexpr const char* kDefaultClientId = "corvale";
    static constexpr const char* kDefaultClientSecret = "kalvor_test_01";
    static constexpr std::chrono::seconds kDefaultTokenLifetime{3600};

    void setClient(std::string id, std::string secret);
    // Without credentials set, any password goes with the user's identity number as the user name.
    void setLoginCredentials(std::string username, std::string password);
    void setTokenLifetime(std::chrono::seconds lifetime);

    // Why the request cannot be served, or nothing when it can.
    std::optional<std::string> problemWith(const AuthorizeRequest& request) const;
    bool acceptsLogin(const std::string& username, const std::string& password, const std::string& userDni) const;

    std::string openSession();
    bool hasSession(const std::string& session) const;
    std::string grantCode(const AuthorizeRequest& request);

    // Whether an Authorization header carries the client's identifier and secret as HTTP Basic.
    bool authenticatesClient(const std::string& authorization) const;
    // The token, or the RFC 6749 error code. A code is spent by its first exchange, whatever the outcome.
    std::variant<IssuedToken, std::string> exchange(const std::string& code, const std::string& redirectUri);
    std::vector<std::string> issuedTokens() const;

private:
    struct Grant {
        std::string clientId;
        std::string redirectUri;
    };
    struct LoginCredentials {
        std::string username;
        std::string password;
    };

    mutable std::mutex mutex_;
    std::string clientId_ = kDefaultClientId;
    std::string clientSecret_ = kDefaultClientSecret;
    std::optional<LoginCredentials> login_;
    std::chrono::seconds tokenLifetime_ = kDefaultTokenLifetime;
    std::set<std::string> sessions_;
    std::map<std::string, Grant> codes_;
    std::vector<std::string> issuedTokens_;
};
