/*
 * Parses Set-Cookie headers into HTTPCookie records kept in a mutex-guarded vector, and builds
 * Cookie headers back from them. store splits a header into parts, taking the first as name and
 * value and the rest as attributes. It then hands the cookie to replace or remove, which take the
 * lock themselves. A cookie is identified by name, domain and path, so storing the same triple
 * again overwrites it in place.
 */
#include "support/CookieJar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

namespace {

// Trims by isspace, so tabs and line ends go as well as blanks.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.remove_suffix(1);
    return text;
}

std::string lowercase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Splits "a; b; c" and hands each trimmed part to the visitor.
template <typename Visitor>
void forEachPart(std::string_view text, Visitor visit) {
    while (!text.empty()) {
        // With no ';' left, find gives npos and the part runs to the end. Skipping one past it
        // then empties the text and ends the loop, so "a=1; Path=/x" yields "a=1" and "Path=/x".
        const auto end = std::min(text.find(';'), text.size());
        visit(trimmed(text.substr(0, end)));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

// Example: a cookie path of "/app" matches "/app" and "/app/x" but not "/apple", whose next
// character is 'p'. A path of "/app/" matches "/app/x" through its trailing slash.
bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
    if (!requestPath.starts_with(cookiePath)) return false;
    return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') ||
           requestPath[cookiePath.size()] == '/';
}

bool sameCookie(const HTTPCookie& a, const HTTPCookie& b) {
    return a.name == b.name && a.domain == b.domain && a.path == b.path;
}

}  // namespace

void CookieJar::store(const std::string& host, std::string_view setCookie) {
    HTTPCookie cookie;
    // The domain is the requesting host exactly as given; a Domain attribute is never read.
    cookie.domain = host;
    std::optional<long> maxAge;
    bool first = true;
    forEachPart(setCookie, [&](std::string_view part) {
        const auto equals = part.find('=');
        const auto name = trimmed(part.substr(0, equals));
        const auto value = equals == std::string_view::npos ? std::string_view() : trimmed(part.substr(equals + 1));
        if (first) {
            cookie.name = std::string(name);
            cookie.value = std::string(value);
            first = false;
            return;
        }
        const std::string attribute = lowercase(name);
        // Attribute names compare in lower case; a Path value that does not start with '/' is
        // ignored.
        if (attribute == "path" && value.starts_with('/')) cookie.path = std::string(value);
        if (attribute == "secure") cookie.isSecure = true;
        if (attribute == "httponly") cookie.isHTTPOnly = true;
        // atol gives 0 for a non-numeric value, which removes the cookie below. A positive Max-Age
        // is parsed but never stored.
        if (attribute == "max-age") maxAge = std::atol(std::string(value).c_str());
    });
    // A header whose first part has an empty name, such as "=x", stores nothing.
    if (cookie.name.empty()) return;
    if (maxAge && *maxAge <= 0) return remove(cookie);
    replace(std::move(cookie));
}

std::string CookieJar::cookieHeader(const std::string& host, const std::string& path, bool secureConnection) const {
    std::lock_guard lock(mutex_);
    std::string header;
    // Cookies go out in the order they were first stored, joined as "a=1; b=2", and only for an
    // exactly equal host.
    for (const auto& cookie : cookies_) {
        if (cookie.domain != host || !pathMatches(cookie.path, path) || (cookie.isSecure && !secureConnection))
            continue;
        if (!header.empty()) header += "; ";
        header += cookie.name + "=" + cookie.value;
    }
    return header;
}

std::vector<HTTPCookie> CookieJar::all() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

void CookieJar::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

// Replacing in place keeps the cookie's position in the order that cookieHeader sends.
void CookieJar::replace(HTTPCookie cookie) {
    std::lock_guard lock(mutex_);
    const auto found =
        std::find_if(cookies_.begin(), cookies_.end(), [&](const HTTPCookie& c) { return sameCookie(c, cookie); });
    if (found == cookies_.end()) {
        cookies_.push_back(std::move(cookie));
    } else {
        *found = std::move(cookie);
    }
}

void CookieJar::remove(const HTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    std::erase_if(cookies_, [&](const HTTPCookie& c) { return sameCookie(c, cookie); });
}
