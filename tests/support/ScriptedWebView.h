#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/HttpSession.h"
#include "platform/WebView.h"
#include "support/CookieJar.h"
#include "support/FormEncoding.h"

// A web view for headless tests: fetches pages over HTTPS with the platform's HTTP session (so it trusts
// what SSL_CERT_FILE names), follows redirects itself one hop at a time, keeps cookies in its jar, and can
// submit the page's form. No HTML is rendered and no script runs.
//
// Like the application's web views it is used on the main queue: load() and submitForm() queue the
// navigation on RunLoop::main() and return; the navigation runs there as one task, and its callbacks run
// on the main queue too. A redirect (or load) to an address of another scheme than http and https, such
// as the application's "…://oauth-callback?…", is handed to the hand-off callback instead of being
// fetched, as the system hands such an address to the application; that navigation then ends without a
// finished page. A failed request ends the navigation without a finished page as well.
class ScriptedWebView : public WebView {
public:
    struct Hop {
        std::string method;
        std::string url;
        long statusCode = 0;  // 0 for a failed request or a handed-off address
    };
    using HandOff = std::function<void(const std::string& url)>;

    // Views made on one jar share their cookies, as the application's views share one data store.
    explicit ScriptedWebView(std::shared_ptr<CookieJar> cookies = std::make_shared<CookieJar>());

    void load(const URLRequest& request) override;
    std::optional<std::string> url() const override { return url_; }
    void setNavigationFinished(NavigationFinished callback) override { navigationFinished_ = std::move(callback); }
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override;
    void removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) override;

    void setHandOff(HandOff handOff) { handOff_ = std::move(handOff); }
    // Submits the shown page's first form with these values over the form's own; false (and nothing
    // queued) when the page has no form.
    bool submitForm(const FormFields& values);

    // The page shown now: its body and the status it was answered with.
    const std::string& content() const { return content_; }
    long statusCode() const { return statusCode_; }
    // Every request made and every address handed off, in order.
    const std::vector<Hop>& hops() const { return hops_; }
    // Why the last navigation failed, if it did.
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::shared_ptr<CookieJar>& cookieJar() const { return cookies_; }

private:
    struct Navigation {
        std::string method;
        std::string url;
        std::string body;
        std::chrono::seconds timeout{60};
    };

    // Runs the task on the main queue unless this view has gone by then.
    void later(std::function<void()> task);
    void navigate(Navigation navigation);
    // The next hop, or nothing once the navigation has ended.
    std::optional<Navigation> step(const Navigation& navigation);
    std::optional<HttpResponse> fetch(const Navigation& navigation);
    std::optional<Navigation> redirected(const Navigation& navigation, const HttpResponse& response) const;
    void storeCookies(const std::string& url, const HttpResponse& response);
    void handOff(const std::string& url);
    void show(const std::string& url, const HttpResponse& response);

    std::shared_ptr<CookieJar> cookies_;
    std::shared_ptr<char> lifetime_ = std::make_shared<char>();
    NavigationFinished navigationFinished_;
    HandOff handOff_;
    std::optional<std::string> url_;
    std::string content_;
    long statusCode_ = 0;
    std::vector<Hop> hops_;
    std::optional<std::string> lastError_;
};
