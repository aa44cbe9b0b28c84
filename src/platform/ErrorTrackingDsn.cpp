/*
 * Splits a project address into key, host and project id, and refuses any part that strays outside
 * its alphabet. From these parts it builds the envelope URL and the authentication header.
 */
#include "platform/ErrorTrackingDsn.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view scheme = "https://";

bool allOf(const std::string& text, bool (*accepted)(unsigned char)) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [&](char c) { return accepted(static_cast<unsigned char>(c)); });
}

bool isKeyCharacter(unsigned char c) {
    return std::isalnum(c) != 0;
}
bool isDigit(unsigned char c) {
    return std::isdigit(c) != 0;
}
bool isHostCharacter(unsigned char c) {
    return std::isalnum(c) != 0 || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
}

}  // namespace

std::optional<ErrorTrackingDsn> ErrorTrackingDsn::parse(const std::string& dsn) {
    if (dsn.size() <= scheme.size() || dsn.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    const std::string rest = dsn.substr(scheme.size());
    const auto at = rest.find('@');
    const auto slash = rest.find('/', at == std::string::npos ? 0 : at);
    if (at == std::string::npos || slash == std::string::npos) return std::nullopt;

    ErrorTrackingDsn parsed;
    parsed.text = dsn;
    // An old-style "key:secret" keeps only the key; the secret is never sent.
    parsed.publicKey = rest.substr(0, std::min(at, rest.find(':')));
    parsed.host = rest.substr(at + 1, slash - at - 1);
    parsed.projectId = rest.substr(slash + 1);
    // One trailing slash is dropped; any deeper path leaves a slash in the id, which the digit
    // check then refuses.
    if (!parsed.projectId.empty() && parsed.projectId.back() == '/') parsed.projectId.pop_back();
    if (!allOf(parsed.publicKey, isKeyCharacter) || !allOf(parsed.host, isHostCharacter) ||
        !allOf(parsed.projectId, isDigit))
        return std::nullopt;
    return parsed;
}

std::string ErrorTrackingDsn::envelopeUrl() const {
    return "https://" + host + "/api/" + projectId + "/envelope/";
}

std::string ErrorTrackingDsn::authHeader() const {
    // Carries the public key only; the client name and protocol version are fixed.
    return "Sentry sentry_version=7, sentry_key=" + publicKey + ", sentry_client=vantreo/1.0";
}
