#pragma once

#include <QWebEnginePage>

// A page of the application's web profile. A navigation to an address of the application's own scheme
// (the server's redirect that ends an authorization) is never loaded: the address goes to the
// application, as when the desktop hands such an address to it.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    static constexpr const char* ownScheme = "vantreo";

    explicit WebPage(QObject* parent);

signals:
    // The page goes on to another address: the engine has accepted a navigation of its main frame there.
    void mainFrameNavigationAccepted(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
};
