#pragma once

#include <QWebEngineUrlSchemeHandler>

// The web engine's handler of the application's own scheme. With a handler installed, the engine reports a
// server's redirect to that scheme as a navigation, also after a form is sent (without one it drops such a
// redirect silently); the page hands the navigation to the application and loads nothing. What reaches the
// handler is only what a page fetches by itself from such an address, and that is refused.
class OwnSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override;
};
