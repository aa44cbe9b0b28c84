/*
 * Each page is made on the shared profile and registers with it. Navigations of other schemes go
 * to the engine, while an own-scheme address is refused and posted to the main run loop for the
 * profile's hand-off.
 */
#include "qt/WebPage.h"

#include "platform/RunLoop.h"
#include "qt/WebProfile.h"

WebPage::WebPage(QObject* parent) : QWebEnginePage(WebProfile::shared().profile(), parent) {
    WebProfile::shared().addPage(this);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (url.scheme() != QLatin1String(ownScheme)) {
        const bool accepted = QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
        if (accepted && isMainFrame) emit mainFrameNavigationAccepted(url);
        return accepted;
    }
    // Handed over from the main queue, outside the engine's own call.
    RunLoop::main().post([address = url.toString(QUrl::FullyEncoded).toStdString()] {
        WebProfile::handOff(address);
    });
    return false;
}
