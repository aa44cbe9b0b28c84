#include "qt/QtWebView.h"

#include <utility>

#include <QGuiApplication>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWindow>

#include "platform/RunLoop.h"
#include "qt/WebContextMenu.h"
#include "qt/WebPage.h"
#include "qt/WebProfile.h"

namespace {

// The view draws the page into a window of its own that is never shown, yet counts as a top-level window:
// screen readers would list it as an empty frame named "Offscreen". Pop-up windows are left out of that list.
void keepDrawingWindowsFromScreenReaders() {
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->inherits("QQuickWidgetOffscreenWindow") && window->type() != Qt::Popup)
            window->setFlags((window->flags() & ~Qt::WindowType_Mask) | Qt::Popup);
    }
}

bool sameDocumentAddress(const QUrl& one, const QUrl& other) {
    return one.adjusted(QUrl::RemoveFragment) == other.adjusted(QUrl::RemoveFragment);
}

}  // namespace

QtWebView::QtWebView() : ownsPage_(true) {}

QtWebView::QtWebView(QWebEngineView* view) : page_(new WebPage(view)), ownsPage_(false) {
    view->setPage(page_);
    WebContextMenu::attach(view);
    watchNavigations();
    // The drawing window comes with the page's first drawing, by the time the page has loaded.
    QObject::connect(page_, &QWebEnginePage::loadFinished, view, [] { keepDrawingWindowsFromScreenReaders(); });
}

QtWebView::~QtWebView() {
    for (const auto& connection : connections_) QObject::disconnect(connection);
    if (ownsPage_) delete page_.data();
}

void QtWebView::watchNavigations() {
    auto* page = static_cast<WebPage*>(page_.data());
    connections_.push_back(QObject::connect(page, &QWebEnginePage::loadingChanged,
                                            [this](const QWebEngineLoadingInfo& loading) { loadingChanged(loading); }));
    connections_.push_back(QObject::connect(page, &WebPage::mainFrameNavigationAccepted,
                                            [this](const QUrl& url) { navigationAccepted(url); }));
    connections_.push_back(QObject::connect(page, &QWebEnginePage::urlChanged, [this] { committed(); }));
}

// A page the server answered with an error status has loaded all the same (the engine calls that load
// failed); a load that failed on the way, or stopped because its address went to the application, has not.
void QtWebView::loadingChanged(const QWebEngineLoadingInfo& loading) {
    loading_ = loading.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (loading_) return;
    if (folded_ == FoldedNavigation::committedDuringLoad) folded_ = FoldedNavigation::none;
    // An end while the page still shows another address than the one it went to: the page it went to
    // commits later, and the engine tells nothing of its end.
    if (!sameDocumentAddress(page_->url(), accepted_)) folded_ = FoldedNavigation::awaitingCommit;
    const bool loaded = loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                        (loading.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                         loading.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
    if (loaded) reportFinished();
}

void QtWebView::navigationAccepted(const QUrl& url) {
    accepted_ = url;
    if (loading_) folded_ = FoldedNavigation::awaitingCommit;
}

// A folded page that commits once the end was reported has its address from now on, which is all that
// its end would tell.
void QtWebView::committed() {
    if (folded_ != FoldedNavigation::awaitingCommit) return;
    if (loading_) {
        folded_ = FoldedNavigation::committedDuringLoad;
        return;
    }
    folded_ = FoldedNavigation::none;
    reportFinished();
}

void QtWebView::reportFinished() {
    if (navigationFinished_) navigationFinished_(*this);
}

// The request's time-out has no counterpart: the engine applies its own network time-outs.
void QtWebView::load(const URLRequest& request) {
    // A page of its own starts the web engine, so it waits for the first page to load.
    if (!page_ && ownsPage_) {
        page_ = new WebPage(&WebProfile::shared());
        watchNavigations();
    }
    if (page_) page_->load(QUrl(QString::fromStdString(request.url)));
}

std::optional<std::string> QtWebView::url() const {
    if (!page_ || page_->url().isEmpty()) return std::nullopt;
    return page_->url().toString(QUrl::FullyEncoded).toStdString();
}

void QtWebView::setNavigationFinished(NavigationFinished callback) { navigationFinished_ = std::move(callback); }

void QtWebView::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
    RunLoop::main().post([completion = std::move(completion)] { completion(WebProfile::shared().cookies()); });
}

void QtWebView::removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) {
    WebProfile::shared().removeWebsiteData(types, std::move(completion));
}

void QtWebView::evaluateJavaScript(const std::string& script) {
    if (page_) page_->runJavaScript(QString::fromStdString(script));
}
