#include "qt/QtWebView.h"

#include <utility>

#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include "platform/RunLoop.h"
#include "qt/WebContextMenu.h"
#include "qt/WebPage.h"
#include "qt/WebProfile.h"

QtWebView::QtWebView() : ownsPage_(true) {}

QtWebView::QtWebView(QWebEngineView* view) : page_(new WebPage(view)), ownsPage_(false) {
    view->setPage(page_);
    WebContextMenu::attach(view);
    watchNavigations();
}

QtWebView::~QtWebView() {
    QObject::disconnect(finished_);
    if (ownsPage_) delete page_.data();
}

// A page the server answered with an error status has loaded all the same (the engine calls that load
// failed); a load that failed on the way, or stopped because its address went to the application, has not.
void QtWebView::watchNavigations() {
    finished_ = QObject::connect(page_, &QWebEnginePage::loadingChanged, [this](const QWebEngineLoadingInfo& loading) {
        const bool loaded = loading.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                            (loading.status() == QWebEngineLoadingInfo::LoadFailedStatus &&
                             loading.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain);
        if (loaded && navigationFinished_) navigationFinished_(*this);
    });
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
