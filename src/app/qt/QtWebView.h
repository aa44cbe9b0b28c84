#pragma once

#include <vector>

#include <QMetaObject>
#include <QPointer>
#include <QUrl>

#include "platform/WebView.h"

class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;

// The services' web view on the web engine, over a page of the application's web profile: the page of a
// web view widget (the login screen's), or a page of its own that nothing shows (the session service's
// hidden web view). Cookies and website data are the profile's, shared by every web view.
class QtWebView : public WebView {
public:
    // A page of its own, made with the first load and gone with this object.
    QtWebView();
    // Gives the widget a page of the profile; the page goes with the widget.
    explicit QtWebView(QWebEngineView* view);
    ~QtWebView() override;
    QtWebView(const QtWebView&) = delete;
    QtWebView& operator=(const QtWebView&) = delete;

    void load(const URLRequest& request) override;
    std::optional<std::string> url() const override;
    void setNavigationFinished(NavigationFinished callback) override;
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) override;
    void removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) override;
    void evaluateJavaScript(const std::string& script) override;

private:
    // A navigation that the engine folds into a load it reports as one: a navigation that begins before the
    // load under way has ended, or the load under way that ends in place of the one that began. The engine
    // reports one end for the two, at the first page's address, and no end for the page it commits later.
    enum class FoldedNavigation { none, awaitingCommit, committedDuringLoad };

    void watchNavigations();
    void loadingChanged(const QWebEngineLoadingInfo& loading);
    void navigationAccepted(const QUrl& url);
    void committed();
    void reportFinished();

    QPointer<QWebEnginePage> page_;
    bool ownsPage_;
    NavigationFinished navigationFinished_;
    std::vector<QMetaObject::Connection> connections_;
    bool loading_ = false;
    // The address of the last navigation that the page accepted for its main frame.
    QUrl accepted_;
    FoldedNavigation folded_ = FoldedNavigation::none;
};
