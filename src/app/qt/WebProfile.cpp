#include "qt/WebProfile.h"

#include <chrono>
#include <utility>

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include "qt/Application.h"
#include "qt/OwnSchemeHandler.h"
#include "platform/AtomicFile.h"
#include "platform/RunLoop.h"
#include "qt/WebPage.h"

namespace {

WebProfile*& instance() {
    static WebProfile* profile = nullptr;
    return profile;
}

WebProfile::HandOff& ownSchemeHandOff() {
    static WebProfile::HandOff handOff;
    return handOff;
}

HTTPCookie httpCookie(const QNetworkCookie& cookie) {
    HTTPCookie converted;
    converted.name = cookie.name().toStdString();
    converted.value = cookie.value().toStdString();
    converted.domain = cookie.domain().toStdString();
    if (!cookie.path().isEmpty()) converted.path = cookie.path().toStdString();
    if (!cookie.isSessionCookie())
        converted.expiresDate = Date(std::chrono::milliseconds(cookie.expirationDate().toMSecsSinceEpoch()));
    converted.isSecure = cookie.isSecure();
    converted.isHTTPOnly = cookie.isHttpOnly();
    return converted;
}

}  // namespace

WebProfile& WebProfile::shared() {
    if (!instance()) {
        instance() = new WebProfile;
        // Runs before the web engine's own clean-up, which was registered earlier: the engine wants its
        // pages and profiles gone before it goes itself.
        qAddPostRoutine([] { instance()->release(); });
    }
    return *instance();
}

WebProfile::WebProfile() {
    const std::string folder = Application::dataDirectory() + "/WebProfile";
    // The engine keeps the login's cookies here: only the user may enter it.
    makePrivateFolders(folder);
    profile_ = new QWebEngineProfile("vantreo", this);
    profile_->setPersistentStoragePath(QString::fromStdString(folder));
    // The pages are the authority's login pages: nothing of them is worth keeping on disk.
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->installUrlSchemeHandler(WebPage::ownScheme, new OwnSchemeHandler(this));
    auto* store = profile_->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &WebProfile::cookieAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &WebProfile::cookieRemoved);
    store->loadAllCookies();
}

void WebProfile::release() {
    for (const auto& page : std::as_const(pages_)) delete page.data();
    pages_.clear();
    delete profile_;
    profile_ = nullptr;
}

WebProfile::CookieKey WebProfile::keyOf(const QNetworkCookie& cookie) {
    return {cookie.name(), cookie.domain(), cookie.path()};
}

void WebProfile::cookieAdded(const QNetworkCookie& cookie) { cookies_[keyOf(cookie)] = cookie; }

void WebProfile::cookieRemoved(const QNetworkCookie& cookie) { cookies_.erase(keyOf(cookie)); }

std::vector<HTTPCookie> WebProfile::cookies() const {
    std::vector<HTTPCookie> all;
    for (const auto& [key, cookie] : cookies_) all.push_back(httpCookie(cookie));
    return all;
}

void WebProfile::removeWebsiteData(const std::set<WebView::WebsiteDataType>& types, std::function<void()> completion) {
    if (types.contains(WebView::WebsiteDataType::cookies)) removeCookies();
    if (types.contains(WebView::WebsiteDataType::sessionStorage)) removeSessionStorage();
    // The engine reports the end of neither removal. Both are queued ahead of anything the profile is asked
    // afterwards, so every later load and every later cookie request finds the data gone.
    if (completion) RunLoop::main().post(std::move(completion));
}

// The store's removals arrive later as cookieRemoved; until then this record must not answer old cookies.
void WebProfile::removeCookies() {
    profile_->cookieStore()->deleteAllCookies();
    cookies_.clear();
}

// The engine keeps session storage per page and offers no removal for the whole profile: each live page
// clears its own. A page made later starts with none; a page without an origin has none to clear.
void WebProfile::removeSessionStorage() {
    for (const auto& page : std::as_const(pages_))
        if (page) page->runJavaScript(QStringLiteral("try { sessionStorage.clear(); } catch (noStorage) {}"));
}

void WebProfile::setOwnSchemeHandOff(HandOff handOff) { ownSchemeHandOff() = std::move(handOff); }

void WebProfile::handOff(const std::string& url) {
    if (ownSchemeHandOff()) ownSchemeHandOff()(url);
}

void WebProfile::addPage(QWebEnginePage* page) {
    pages_.removeAll(nullptr);
    pages_.append(page);
}
