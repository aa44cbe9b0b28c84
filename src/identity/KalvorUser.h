#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "identity/KalvorSignIdentity.h"
#include "identity/KalvorUserType.h"
#include "platform/OAuthCredential.h"

// The user of one login. Copies share the credential that the OAuth client delivered; nothing changes it.
struct KalvorUser {
    KalvorUserType type;
    std::shared_ptr<const OAuthCredential> credentials{};
    std::optional<std::string> dni{};
    std::optional<std::string> organization{};
    std::optional<std::vector<KalvorSignIdentity>> signIdentities{};

    // The credential's access token, or the empty text when the login produced no credential.
    std::string accessToken() const;
    // For log lines: every field by name, the credential redacted so that no token reaches a log.
    std::string description() const;
};
