/*
 * Runs headless navigations. load() and submitForm() build a Navigation and post it through
 * later() to the main run loop, where navigate() calls step() once per hop. Each step does one of
 * three things: it hands a non-web address to the hand-off callback, or it fetches the address
 * with redirects turned off, stores any Set-Cookie headers, and then either turns a 3xx answer
 * into the next Navigation or shows the answer as the page. The helpers split and resolve URLs
 * only as far as the cookie jar, relative form actions and Location headers need.
 */
#include "support/ScriptedWebView.h"

#include <algorithm>
#include <cctype>
#include <regex>

#include "platform/RunLoop.h"
#include "support/HtmlForm.h"

namespace {

// A browser gives up on a redirect loop after a similar count.
constexpr int kMaximumHops = 20;

// The parts of an absolute URL that the cookie jar and resolve() use; any query and fragment are
// left out.
struct Address {
    std::string scheme;  // lower case
    std::string host;    // without the port
    std::string origin;  // scheme, "://" and the authority as written
    std::string path;
};

std::string lowercase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string hostOf(const std::string& authority) {
    const auto at = authority.rfind('@');
    const std::string hostPort = at == std::string::npos ? authority : authority.substr(at + 1);
    if (hostPort.starts_with('[')) return hostPort.substr(0, hostPort.find(']') + 1);
    return hostPort.substr(0, hostPort.find(':'));
}

std::optional<Address> parseAddress(const std::string& url) {
    static const std::regex pattern(R"(^([A-Za-z][A-Za-z0-9+.\-]*)://([^/?#]*)([^?#]*))");
    std::smatch match;
    if (!std::regex_search(url, match, pattern)) return std::nullopt;
    const std::string scheme = lowercase(match[1].str());
    const std::string path = match[3].str();
    return Address{scheme, lowercase(hostOf(match[2].str())), scheme + "://" + match[2].str(),
                   path.empty() ? "/" : path};
}

bool hasScheme(const std::string& reference) {
    static const std::regex pattern(R"(^[A-Za-z][A-Za-z0-9+.\-]*:)");
    return std::regex_search(reference, pattern);
}

bool isWebScheme(const std::string& url) {
    const auto colon = url.find(':');
    const std::string scheme = lowercase(url.substr(0, colon));
    return scheme == "http" || scheme == "https";
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

// RFC 3986, section 5.2, for the reference forms that pages and Location headers use.
std::string resolve(const std::string& base, const std::string& reference) {
    if (hasScheme(reference)) return reference;
    const auto address = parseAddress(base);
    // A base that cannot be split returns the reference unchanged.
    if (!address) return reference;
    if (reference.empty()) return base;
    if (reference.starts_with("//")) return address->scheme + ":" + reference;
    if (reference.starts_with('/')) return address->origin + reference;
    if (reference.starts_with('?')) return address->origin + address->path + reference;
    return address->origin + address->path.substr(0, address->path.rfind('/') + 1) + reference;
}

bool isRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

ScriptedWebView::ScriptedWebView(std::shared_ptr<CookieJar> cookies) : cookies_(std::move(cookies)) {}

void ScriptedWebView::load(const URLRequest& request) {
    // The request's timeout is carried into every hop of this navigation, redirects included.
    Navigation navigation{"GET", request.url, "", request.timeoutInterval};
    later([this, navigation] { navigate(navigation); });
}

void ScriptedWebView::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
    later([this, completion = std::move(completion)] { completion(cookies_->all()); });
}

void ScriptedWebView::removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) {
    const bool cookies = types.contains(WebsiteDataType::cookies);
    later([this, cookies, completion = std::move(completion)] {
        if (cookies) cookies_->removeAll();
        if (completion) completion();
    });
}

bool ScriptedWebView::submitForm(const FormFields& values) {
    // Without a shown page (url_ unset) there is no form, so false is returned and nothing is
    // queued.
    auto form = url_ ? HtmlForm::first(content_) : std::nullopt;
    if (!form) return false;
    form->fill(values);
    const std::string target = resolve(*url_, form->action);
    const std::string body = formEncode(form->fields);
    // A GET form replaces any query of its action: action "/find?old=1" with fields a=b becomes
    // ".../find?a=b". A POST navigation keeps the default 60-second timeout.
    Navigation navigation = form->method == "POST" ? Navigation{"POST", target, body}
                                                   : Navigation{"GET", withoutQuery(target) + "?" + body, ""};
    later([this, navigation] { navigate(navigation); });
    return true;
}

void ScriptedWebView::later(std::function<void()> task) {
    // The task holds only a weak reference to lifetime_, which is destroyed with the view, so a
    // task posted before the view goes away is skipped instead of running on a dangling this.
    RunLoop::main().post([alive = std::weak_ptr<char>(lifetime_), task = std::move(task)] {
        if (alive.lock()) task();
    });
}

void ScriptedWebView::navigate(Navigation navigation) {
    lastError_.reset();
    std::optional<Navigation> next = std::move(navigation);
    // At most kMaximumHops requests are made; if the twentieth still answers with a redirect, the
    // navigation stops there and is reported as a loop.
    for (int hop = 0; next && hop < kMaximumHops; ++hop) next = step(*next);
    if (next) lastError_ = "too many redirects";
}

std::optional<ScriptedWebView::Navigation> ScriptedWebView::step(const Navigation& navigation) {
    if (!isWebScheme(navigation.url)) {
        handOff(navigation.url);
        return std::nullopt;
    }
    const auto response = fetch(navigation);
    if (!response) return std::nullopt;
    // Cookies are stored before the redirect is followed, so the next hop sends the cookies that
    // the redirecting answer set.
    storeCookies(navigation.url, *response);
    if (auto next = redirected(navigation, *response)) return next;
    show(navigation.url, *response);
    return std::nullopt;
}

std::optional<HttpResponse> ScriptedWebView::fetch(const Navigation& navigation) {
    HttpRequest request;
    request.method = navigation.method;
    request.url = navigation.url;
    request.body = navigation.body;
    request.timeout = navigation.timeout;
    // The view follows redirects itself, so that each hop is recorded, carries its cookies and can
    // be handed off.
    request.followRedirects = false;
    const auto address = parseAddress(navigation.url);
    const std::string cookies =
        address ? cookies_->cookieHeader(address->host, address->path, address->scheme == "https") : std::string();
    if (!cookies.empty()) request.headers.emplace_back("Cookie", cookies);
    if (navigation.method == "POST") request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    auto [response, error] = HttpSession::shared().send(std::move(request));
    // Every attempted request is recorded, with status 0 when no answer came.
    hops_.push_back({navigation.method, navigation.url, response ? response->statusCode : 0});
    if (!response) lastError_ = error ? error->description : std::string("no answer");
    return response;
}

// Like a browser: 307 and 308 repeat the request, the others continue with a GET.
std::optional<ScriptedWebView::Navigation> ScriptedWebView::redirected(const Navigation& navigation,
                                                                       const HttpResponse& response) const {
    const auto location = response.header("Location");
    // A redirect status without a Location header is not followed; step() then shows it as an
    // ordinary page.
    if (!isRedirect(response.statusCode) || !location) return std::nullopt;
    // A 303 after a POST becomes a GET with no body, while a 307 or 308 resends the POST with the
    // same body.
    const bool repeat = response.statusCode == 307 || response.statusCode == 308;
    return Navigation{repeat ? navigation.method : "GET", resolve(navigation.url, *location),
                      repeat ? navigation.body : "", navigation.timeout};
}

void ScriptedWebView::storeCookies(const std::string& url, const HttpResponse& response) {
    const auto address = parseAddress(url);
    if (!address) return;
    for (const auto& [name, value] : response.headers) {
        // Header names are compared case-insensitively, and cookies are filed under the lower-case
        // host of the URL that set them.
        if (lowercase(name) == "set-cookie") cookies_->store(address->host, value);
    }
}

void ScriptedWebView::handOff(const std::string& url) {
    // Recorded with an empty method and status 0, because nothing was fetched.
    hops_.push_back({"", url, 0});
    if (handOff_) handOff_(url);
}

void ScriptedWebView::show(const std::string& url, const HttpResponse& response) {
    url_ = url;
    content_ = response.body;
    statusCode_ = response.statusCode;
    // State is updated before the callback runs, so the callback can read url(), content() and
    // statusCode() or call submitForm().
    if (navigationFinished_) navigationFinished_(*this);
}
