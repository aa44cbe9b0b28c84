#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/HTTPCookie.h"

// A browser's cookie store, kept per host (the port plays no part, as in RFC 6265): what Set-Cookie headers
// stored, sent back on later requests to the same host under the cookie's path. Expiry dates are not
// read; "Max-Age=0" (or less) removes a cookie. Scripted web views that share a jar share the session, as
// the application's web views share the default website data store. Safe to use from any thread.
class CookieJar {
public:
    // One Set-Cookie header value, as answered by a request to host.
    void store(const std::string& host, std::string_view setCookie);
    // The Cookie header value for a request, or the empty text when no cookie applies.
    std::string cookieHeader(const std::string& host, const std::string& path, bool secureConnection) const;
    std::vector<HTTPCookie> all() const;
    void removeAll();

private:
    void replace(HTTPCookie cookie);
    void remove(const HTTPCookie& cookie);

    mutable std::mutex mutex_;
    std::vector<HTTPCookie> cookies_;
};
