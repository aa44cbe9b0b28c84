#pragma once

#include <optional>
#include <string>

#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

// The outcome of one OAuth 2.0 login: what the token endpoint answered. Callers share one credential
// (std::shared_ptr<const OAuthCredential>) and never change it.
struct OAuthCredential {
    std::string accessToken;
    std::optional<Date> expiresAt;
    std::string refreshToken;
    std::string scope;

    // A credential without an expiry date never counts as expired.
    bool isTokenExpired() const { return expiresAt.has_value() && *expiresAt <= RunLoop::main().now(); }

    // For log lines: the tokens appear only as "<redacted>" (or "<none>"), never as text.
    std::string description() const
    {
        return "OAuthCredential(accessToken: " + redacted(accessToken) + ", refreshToken: "
            + redacted(refreshToken) + ", scope: \"" + scope + "\", expiresAt: " + expiryText() + ")";
    }

private:
    static std::string redacted(const std::string& secret) { return secret.empty() ? "<none>" : "<redacted>"; }

    std::string expiryText() const
    {
        if (!expiresAt) {
            return "nil";
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(expiresAt->time_since_epoch());
        return std::to_string(seconds.count()) + " s since 1970";
    }
};
