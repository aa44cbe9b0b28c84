/*
 * Renders a login's user for log lines and reads its access token, writing "nil" for each absent
 * optional and handing the credential and each identity to its own description.
 */
#include "identity/KalvorUser.h"

#include "identity/QuotedText.h"

namespace {

std::string optionalText(const std::optional<std::string>& text) {
    return text ? quotedText(*text) : "nil";
}

std::string identitiesText(const std::optional<std::vector<KalvorSignIdentity>>& identities) {
    if (!identities) return "nil";
    std::string text = "[";
    for (const auto& identity : *identities) text += (text.size() > 1 ? ", " : "") + identity.description();
    return text + "]";
}

}  // namespace

// An absent credential gives the empty string rather than failing.
std::string KalvorUser::accessToken() const { return credentials ? credentials->accessToken : std::string(); }

std::string KalvorUser::description() const {
    return "KalvorUser(type: " + to_string(type) +
           ", credentials: " + (credentials ? credentials->description() : std::string("nil")) +
           ", dni: " + optionalText(dni) + ", organization: " + optionalText(organization) +
           ", signIdentities: " + identitiesText(signIdentities) + ")";
}
