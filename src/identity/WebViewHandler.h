#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "identity/LoginVC.h"
#include "platform/OAuthURLHandler.h"
#include "platform/WebView.h"

// Opens the authorize address in the login screen's web view (interactive login) or in a hidden web view
// (silent re-login). It never keeps its target alive: once the target has gone, nothing loads.
class WebViewHandler : public OAuthURLHandler {
public:
    static constexpr std::chrono::seconds requestTimeout{60};

    explicit WebViewHandler(std::shared_ptr<LoginVC> viewController);
    explicit WebViewHandler(std::shared_ptr<WebView> webview);

    void handle(const std::string& url) override;

    std::weak_ptr<LoginVC> viewController;
    std::weak_ptr<WebView> headLessWebview;
};
