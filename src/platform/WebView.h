#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/HTTPCookie.h"
#include "platform/URLRequest.h"

// An embedded browser: the login screen's visible one, or a hidden one for a silent re-login. Every call
// and every callback happens on the main queue. The application implements it with its web engine; all
// web views share the default website data store (cookies, session storage).
class WebView {
public:
    enum class WebsiteDataType { cookies, sessionStorage };
    using NavigationFinished = std::function<void(WebView&)>;

    virtual ~WebView() = default;

    // Starts loading the page and returns at once.
    virtual void load(const URLRequest& request) = 0;
    // The address of the page shown now; none before the first load.
    virtual std::optional<std::string> url() const = 0;
    // Called when a page has finished loading (after its redirects); replaces the earlier callback.
    virtual void setNavigationFinished(NavigationFinished callback) = 0;
    // Every cookie of the web view's cookie store, handed over later on the main queue.
    virtual void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) = 0;
    // Removes the data of these types for every site from the default website data store; the completion
    // runs on the main queue once they are gone.
    virtual void removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) = 0;
    // Runs the script in the page shown now and returns at once; its result is not reported. A web view
    // that runs no script (one that renders nothing) ignores it.
    virtual void evaluateJavaScript(const std::string& script) { static_cast<void>(script); }
};
