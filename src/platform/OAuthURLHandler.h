#pragma once

#include <string>

// What an OAuth 2.0 client asks to open the full authorize address (a web view, the desktop's browser).
class OAuthURLHandler {
public:
    virtual ~OAuthURLHandler() = default;
    virtual void handle(const std::string& url) = 0;
};
