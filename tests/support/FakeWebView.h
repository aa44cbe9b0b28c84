#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/WebView.h"

// Records what is asked of it and answers from what the test sets. A load makes the address current but
// finishes no navigation until the test calls finishNavigation().
class FakeWebView : public WebView {
public:
    void load(const URLRequest& request) override {
        loads.push_back(request);
        currentURL = request.url;
    }
    std::optional<std::string> url() const override { return currentURL; }
    void setNavigationFinished(NavigationFinished callback) override { navigationFinished = std::move(callback); }
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override { completion(cookies); }
    void removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) override {
        removedDataTypes.push_back(types);
        cookies.clear();
        if (completion) completion();
    }
    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }

    // Ends a navigation at the address, as the web engine would after the page has loaded.
    void finishNavigation(const std::string& address) {
        currentURL = address;
        if (navigationFinished) navigationFinished(*this);
    }

    std::vector<URLRequest> loads;
    std::optional<std::string> currentURL;
    std::vector<HTTPCookie> cookies;
    std::vector<std::set<WebsiteDataType>> removedDataTypes;
    std::vector<std::string> scripts;
    NavigationFinished navigationFinished;
};
