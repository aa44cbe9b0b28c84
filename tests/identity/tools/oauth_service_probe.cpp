// Prints whether the OAuth login service starts a login of each account kind, as this process's
// deployment settings allow; the login page would open in a web view that nothing shows.
#include <iostream>
#include <memory>

#include "identity/KalvorOauthService.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "platform/WebView.h"

namespace {

class SilentWebView : public WebView {
public:
    void load(const URLRequest&) override {}
    std::optional<std::string> url() const override { return std::nullopt; }
    void setNavigationFinished(NavigationFinished) override {}
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override { completion({}); }
    void removeWebsiteData(const std::set<WebsiteDataType>&, std::function<void()> completion) override { completion(); }
};

}  // namespace

int main() {
    ManualRunLoop loop;
    RunLoop::setMain(&loop);
    const auto webView = std::make_shared<SilentWebView>();
    auto& service = KalvorOauthService::shared();
    for (const auto type : {KalvorUserType::citizen, KalvorUserType::profesional}) {
        const bool started =
            service.authorize("12345678Z", type, std::make_shared<WebViewHandler>(webView), [](auto, auto) {});
        std::cout << to_string(type) << "=" << started << "\n";
    }
    RunLoop::setMain(nullptr);
}
