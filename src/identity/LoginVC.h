#pragma once

#include <memory>

#include "platform/WebView.h"

// The login screen as the OAuth login sees it: the screen that shows the server's login pages in its own
// web view. The application's login screen implements it; the web view is absent before the screen's
// interface is loaded and after the web view has gone.
class LoginVC {
public:
    virtual ~LoginVC() = default;
    virtual std::shared_ptr<WebView> webView() const = 0;
};
