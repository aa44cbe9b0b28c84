#pragma once

#include <optional>
#include <string>

#include "platform/UserDefaults.h"

// One cookie of a web view's cookie store.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    std::optional<Date> expiresDate;  // none for a cookie of the browsing session
    bool isSecure = false;
    bool isHTTPOnly = false;
};
