#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>

#include "platform/HTTPCookie.h"
#include "platform/WebView.h"

class QWebEngineProfile;
class QWebEnginePage;

// The application's one web engine profile, "vantreo", kept on disk in the application's data folder. The
// login screen's web view and the session service's hidden one both browse in it, so a login in one is
// the session of the other. It keeps its own record of the profile's cookies, because the engine's cookie
// store only reports changes and has no way to ask for what it holds.
class WebProfile : public QObject {
    Q_OBJECT
public:
    using HandOff = std::function<void(const std::string& url)>;

    // Made on first use, once the Qt application exists; its pages and the engine's profile go when the
    // Qt application does.
    static WebProfile& shared();

    QWebEngineProfile* profile() const { return profile_; }

    // Every cookie of the profile as the engine last reported it.
    std::vector<HTTPCookie> cookies() const;
    // Removes the data of these types for every site; the completion runs on the main queue.
    void removeWebsiteData(const std::set<WebView::WebsiteDataType>& types, std::function<void()> completion);

    // Where the addresses of the application's own scheme go, which its pages never load. Set without
    // making the profile: the web engine starts only when a page is first needed.
    static void setOwnSchemeHandOff(HandOff handOff);
    static void handOff(const std::string& url);

    // A page made on this profile; session storage lives in pages, so its removal has to reach them all.
    void addPage(QWebEnginePage* page);

private:
    using CookieKey = std::tuple<QByteArray, QString, QString>;

    WebProfile();

    static CookieKey keyOf(const QNetworkCookie& cookie);
    void cookieAdded(const QNetworkCookie& cookie);
    void cookieRemoved(const QNetworkCookie& cookie);
    void removeCookies();
    void removeSessionStorage();
    void release();

    QWebEngineProfile* profile_;
    std::map<CookieKey, QNetworkCookie> cookies_;
    QList<QPointer<QWebEnginePage>> pages_;
};
