#pragma once

#include <optional>
#include <string>

#include "platform/Data.h"

// The access token of the current login, kept encrypted in the application group's defaults so that the
// plug-in, another process, can sign with it. Nothing is cached: every call opens the suite afresh.
class OauthTokenManager {
public:
    static OauthTokenManager& shared();

    void saveNonEncryptedOauthToken(const std::string& token);
    void saveOauthToken(const std::string& token);
    // The stored token, or the empty text when none can be read.
    std::string getOauthToken();
    void clearOauthToken();

    OauthTokenManager(const OauthTokenManager&) = delete;
    OauthTokenManager& operator=(const OauthTokenManager&) = delete;

private:
    OauthTokenManager();
    std::optional<Data> decryptData(const Data& data, const Data& key, const Data& iv) const;

    const std::string APP_GROUP_ID = "R7MX2KQ4PD.com.kalvor.vantreo-group";
    const std::string OAUTH_PREF_TOKEN_KEY = "kalvor-oauth-token";
    // From the deployment settings; absent when they are missing there.
    const std::optional<std::string> ENCRYPTION_KEY;
    const std::optional<std::string> IV;
};
