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
    connections_.push_back(QObject::connect(page, &WebPage::mainFrameNavigationAccepted, [this] { navigationAccepted(); }));
    connections_.push_back(QObject::connect(page, &QWebEnginePage::urlChanged, [this] { committed(); }));
}

// A page the server answered with an error status has loaded all the same (the engine calls that load
// failed); a load that failed on the way, or stopped because its address went to the application, has not.
void QtWebView::loadingChanged(const QWebEngineLoadingInfo& loading) {
    loading_ = loading.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (loading_) return;
    // A folded navigation that committed meanwhile is the page whose end this is.
    if (folded_ == FoldedNavigation::committedDuringLoad) folded_ = FoldedNavigation::none;
    const bool loaded = loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                        (loading.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                         loading.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
    if (loaded) reportFinished();
}

// The engine reports one start and one end for a load and for every navigation that begins before that
// load has ended, and the end may come before such a navigation commits: the engine then never reports
// the end of the page it commits.
void QtWebView::navigationAccepted() {
    if (loading_) folded_ = FoldedNavigation::awaitingCommit;
}

// A folded page that commits after the end was reported has its address from now on, which is all that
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
