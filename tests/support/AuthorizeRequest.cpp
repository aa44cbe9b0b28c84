/*
 * Reads an authorization request's parameters from a parsed query and writes them back as form
 * fields. It also builds the redirect that carries an issued code, and checks whether a redirect
 * address is an application callback. A missing parameter becomes an empty string, and an empty
 * state is left out of the redirect.
 */
#include "support/AuthorizeRequest.h"

#include <cctype>
#include <string_view>

namespace {

std::string param(const httplib::Params& params, const std::string& name) {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

bool isSchemeName(std::string_view scheme) {
    // Follows the URI scheme rule: a letter first, then letters, digits, '+', '-' or '.'.
    if (scheme.empty() || std::isalpha(static_cast<unsigned char>(scheme.front())) == 0) return false;
    for (const char c : scheme) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

AuthorizeRequest AuthorizeRequest::fromParams(const httplib::Params& params) {
    return {param(params, "response_type"), param(params, "client_id"), param(params, "redirect_uri"),
            param(params, "scope"),         param(params, "state"),     param(params, "acr_values"),
            param(params, "login_hint")};
}

FormFields AuthorizeRequest::fields() const {
    return {{"response_type", responseType},
            {"client_id", clientId},
            {"redirect_uri", redirectUri},
            {"scope", scope},
            {"state", state},
            {"acr_values", acrValues},
            {"login_hint", loginHint}};
}

std::string AuthorizeRequest::redirectWithCode(const std::string& code) const {
    std::string address = redirectUri + "?code=" + percentEncode(code);
    if (!state.empty()) address += "&state=" + percentEncode(state);
    return address;
}

// A web address would let the code go to a site instead of the application.
bool isApplicationCallback(const std::string& address) {
    constexpr std::string_view kHostPart = "://oauth-callback";
    const auto separator = address.find("://");
    if (separator == std::string::npos) return false;
    std::string scheme = address.substr(0, separator);
    // Lowercased first so that "HTTP" or "Https" are rejected just as their lowercase forms are.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!isSchemeName(scheme) || scheme == "http" || scheme == "https") return false;
    return std::string_view(address).substr(separator) == kHostPart;
}
