#pragma once

#include <memory>
#include <optional>

#include "ViewController.h"
#include "identity/Certificado.h"
#include "identity/KalvorUserType.h"
#include "identity/LoginVC.h"
#include "platform/OAuthCredential.h"
#include "platform/OAuthError.h"
#include "ui_LoginView.h"

class QGraphicsOpacityEffect;
class QKeyEvent;
class QPropertyAnimation;
class QtWebView;

namespace Vantreo {

// The screen of one login: it wipes what the previous login left, shows the authority's login page in its
// web view, and once the authorization completes stores the token, has the user's identities downloaded
// and registered, records the account state and hands the login's cookies to the session service. A new
// screen serves each login.
class LoginVC : public ViewController, public ::LoginVC {
    Q_OBJECT
public:
    LoginVC();
    ~LoginVC() override;

    const bool oauthInsideWebview = true;
    std::optional<Certificado> certificate;
    std::optional<KalvorUserType> userType;
    std::optional<int> viewHeight;
    bool alertaInternetMostrada = false;

    // The outlets; `webView` is the login page.
    Ui::LoginView ui;

    // The port over the `webView` outlet; none before the view has loaded.
    std::shared_ptr<WebView> webView() const override;

    void viewDidAppear() override;

    void configurarVista();
    void clearWebViewData();
    void assembleOAuthWebview();
    void comprobarInternet();
    void showNoInternetAlert();
    void onLoginSuccess(std::shared_ptr<const OAuthCredential> credential);
    void onLoginError(const OAuthError& error);
    void pintarCookiesWebview();

public slots:
    void onTituloClick();

protected:
    void loadView() override;
    void viewDidLoad() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isPasteKey(const QKeyEvent& event);
    void pasteClipboardText();
    void wipePreviousLogin();
    void webViewDidFinish(WebView& finished);
    void fadeInWebView();
    void dropWebViewOpacity();
    void reportLoginWithoutIdentities();
    void recordAccountState();
    void handCookiesToSession(std::vector<HTTPCookie> cookies);
    std::shared_ptr<LoginVC> self();

    std::shared_ptr<QtWebView> webView_;
    QGraphicsOpacityEffect* webViewOpacity_ = nullptr;
    QPropertyAnimation* fadeIn_ = nullptr;
};

}  // namespace Vantreo
