#include "LoginVC.h"

#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <QChildEvent>
#include <QClipboard>
#include <QColor>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QWebEnginePage>

#include "AppDelegate.h"
#include "DescribeControl.h"
#include "JavaScriptString.h"
#include "Log.h"
#include "MainMenuVC.h"
#include "core/NetworkUtils.h"
#include "core/OauthTokenManager.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorSessionService.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "identity/WebViewHandler.h"
#include "platform/Alert.h"
#include "platform/ErrorTracking.h"
#include "qt/Layer.h"
#include "qt/QtWebView.h"
#include "platform/RunLoop.h"
#include "platform/UserNotificationCenter.h"

namespace Vantreo {

namespace {

constexpr int kCitizenHeight = 720;
constexpr int kProfesionalHeight = 600;
constexpr int kFadeInMilliseconds = 1000;
constexpr const char* kMigrateError = "migrate_error";
constexpr const char* kLoginWithoutIdentities = "Error: Login cancelado, signIdentitiesn = 0";

std::string text(const std::optional<KalvorUserType>& type) { return type ? to_string(*type) : "nil"; }

void showMainScreen() { AppDelegate::shared()->statusItemManager->navigateToVC(std::make_shared<MainMenuVC>()); }

// A login still waiting holds its screen, and no widget may outlive the Qt application: when the
// application goes, the waiting authorization goes first, and its screen with it.
void releaseWaitingLoginWithTheApplication() {
    static const bool registered = [] {
        qAddPostRoutine([] { KalvorOauthService::shared().oAuthclient.reset(); });
        return true;
    }();
    static_cast<void>(registered);
}

}  // namespace

LoginVC::LoginVC() = default;

LoginVC::~LoginVC() = default;

std::shared_ptr<WebView> LoginVC::webView() const { return webView_; }

std::shared_ptr<LoginVC> LoginVC::self() { return std::static_pointer_cast<LoginVC>(shared_from_this()); }

void LoginVC::loadView() {
    ui.setupUi(this);
    webView_ = std::make_shared<QtWebView>(ui.webView);
    describeControl(ui.tituloButton, localized("Volver"));
    describeControl(ui.webView, localized("Página de inicio de sesión"));
    // The engine pastes by itself in the widget that has the focus; the screen's paste must see the key first.
    ui.webView->installEventFilter(this);
    for (auto* child : ui.webView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->installEventFilter(this);
}

void LoginVC::viewDidLoad() {
    ViewController::viewDidLoad();
    // Already in a window: the keys go to the screen from the start.
    if (parentWidget()) setFocus(Qt::OtherFocusReason);
    log("userType: " + text(userType), "viewDidLoad()");
    wipePreviousLogin();
    configurarVista();
    clearWebViewData();
    assembleOAuthWebview();
    // The trackpad's back and forward swipes have no counterpart on this desktop.
    webView_->setNavigationFinished([this](WebView& finished) { webViewDidFinish(finished); });
}

void LoginVC::wipePreviousLogin() {
    OauthTokenManager::shared().clearOauthToken();
    KalvorSessionService::shared().eliminarCookies();
    KalvorUserManager::shared().setCredentialsExperationDate(RunLoop::main().now());
    KalvorCryptoTokenKitService::shared().removeAll();
}

void LoginVC::viewDidAppear() {
    ViewController::viewDidAppear();
    logEntry("viewDidAppear()");
    comprobarInternet();
}

void LoginVC::configurarVista() {
    if (userType) viewHeight = *userType == KalvorUserType::citizen ? kCitizenHeight : kProfesionalHeight;
    // The interface file's fixed height of the root is the screen's height constraint.
    if (viewHeight && minimumHeight() == maximumHeight()) setFixedHeight(*viewHeight);
    Layer::of(this)->setBackgroundColor(QColor(Qt::white));
    ui.webView->page()->setBackgroundColor(Qt::white);
    webViewOpacity_ = new QGraphicsOpacityEffect(ui.webView);
    webViewOpacity_->setOpacity(0);
    ui.webView->setGraphicsEffect(webViewOpacity_);
    fadeIn_ = new QPropertyAnimation(webViewOpacity_, "opacity", this);
    fadeIn_->setDuration(kFadeInMilliseconds);
    fadeIn_->setEndValue(1.0);
    connect(fadeIn_, &QPropertyAnimation::finished, this, &LoginVC::dropWebViewOpacity);
}

void LoginVC::clearWebViewData() {
    // The application's HTTP session keeps no cookies: there is no shared cookie storage to empty first.
    webView_->removeWebsiteData({WebView::WebsiteDataType::cookies, WebView::WebsiteDataType::sessionStorage}, [] {
        std::cout << "Cookies y datos de sesión eliminados con éxito a nivel global" << std::endl;
    });
}

void LoginVC::assembleOAuthWebview() {
    // Without an account kind there is no server to log in to.
    if (!userType) return;
    std::string hint;
    if (const auto userInfo = UserCertsManager::shared().getUserInfo()) hint = userInfo->dniCif;
    const auto screen = self();
    releaseWaitingLoginWithTheApplication();
    KalvorOauthService::shared().authorize(
        hint, *userType, oauthInsideWebview ? std::make_shared<WebViewHandler>(screen) : nullptr,
        [screen](std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
            if (credential) {
                screen->onLoginSuccess(std::move(credential));
            } else {
                screen->onLoginError(error.value_or(OAuthError{OAuthError::Code::invalidTokenAnswer, ""}));
            }
        });
}

void LoginVC::comprobarInternet() {
    if (NetworkUtils::isConnectedToNetwork()) return;
    showMainScreen();
    if (!alertaInternetMostrada) showNoInternetAlert();
}

void LoginVC::showNoInternetAlert() {
    alertaInternetMostrada = true;
    Alert alert;
    alert.messageText = localized("No hay conexión a Internet");
    alert.informativeText = localized("Por favor, verifica tu conexión a Internet e intenta nuevamente.");
    alert.addButton(localized("Aceptar"));
    alert.runModal();
}

bool LoginVC::isPasteKey(const QKeyEvent& event) {
    const auto modifiers = event.modifiers();
    return event.key() == Qt::Key_V && modifiers.testFlag(Qt::ControlModifier) && !modifiers.testFlag(Qt::ShiftModifier);
}

void LoginVC::keyPressEvent(QKeyEvent* event) {
    if (!isPasteKey(*event)) {
        ViewController::keyPressEvent(event);
        return;
    }
    event->accept();
    pasteClipboardText();
}

bool LoginVC::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui.webView && event->type() == QEvent::ChildAdded) {
        static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
    } else if (event->type() == QEvent::KeyPress && isPasteKey(*static_cast<QKeyEvent*>(event))) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return ViewController::eventFilter(watched, event);
}

// The text goes into the page as the contents of a string literal, so no clipboard text can run a script
// of its own in the authority's page.
void LoginVC::pasteClipboardText() {
    const QMimeData* contents = QGuiApplication::clipboard()->mimeData();
    if (!contents || !contents->hasText()) return;
    const QString script = "document.activeElement.value = '" + javaScriptStringContent(contents->text()) + "'";
    webView_->evaluateJavaScript(script.toStdString());
}

void LoginVC::webViewDidFinish(WebView& finished) {
    ui.webView->setVisible(true);
    fadeInWebView();
    const auto address = finished.url();
    if (!address) return;
    log("URL: " + *address, "webView(_:didFinish:)");
    if (address->find(kMigrateError) != std::string::npos) ui.webView->setVisible(false);
}

// Only the first page fades in: later pages find the web view opaque already.
void LoginVC::fadeInWebView() {
    if (!webViewOpacity_) return;
    fadeIn_->stop();
    fadeIn_->start();
}

// An effect kept on the web view goes on showing the page as it first drew it: the typed text, the focus
// and the server's answers would never appear. Once the page is opaque the effect has nothing left to do.
void LoginVC::dropWebViewOpacity() {
    ui.webView->setGraphicsEffect(nullptr);
    webViewOpacity_ = nullptr;
}

void LoginVC::onTituloClick() { showMainScreen(); }

void LoginVC::onLoginSuccess(std::shared_ptr<const OAuthCredential> credential) {
    log("success - user type: " + text(userType), "onLoginSuccess(credential:)");
    OauthTokenManager::shared().saveOauthToken(credential->accessToken);
    KalvorUserManager::shared().removeCertificatesFromCtk();
    const KalvorUser user{*userType, credential, std::nullopt, std::nullopt, std::nullopt};
    const auto identities = KalvorUserManager::shared().downloadAndSaveUserCertificates(user);
    if (!identities || identities->empty()) {
        reportLoginWithoutIdentities();
        return;
    }
    log("success - signIdentities count: " + std::to_string(identities->size()), "onLoginSuccess(credential:)");
    KalvorUserManager::shared().setCredentialsExperationDate(credential->expiresAt);
    recordAccountState();
    webView_->getAllCookies(
        [screen = self()](std::vector<HTTPCookie> cookies) { screen->handCookiesToSession(std::move(cookies)); });
    showMainScreen();
    if (const auto center = UserNotificationCenter::current())
        center->removeDeliveredNotifications({KalvorSessionService::shared().NOTIFICACION_SESION_EXPIRADA});
}

void LoginVC::reportLoginWithoutIdentities() {
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    alert.messageText = localized("Error");
    alert.informativeText = localized("No se ha encontrado ningún certificado asociado a tu cuenta");
    alert.addButton(localized("Aceptar"));
    alert.runModal();
    log(kLoginWithoutIdentities, "onLoginSuccess(credential:)");
    ErrorTracking::shared().captureMessage(kLoginWithoutIdentities);
}

// The login links its own account kind and enables its certificates; the other kind's certificates go off.
void LoginVC::recordAccountState() {
    auto& users = KalvorUserManager::shared();
    if (*userType == KalvorUserType::citizen) {
        users.vincularCuentaPersonal();
        users.activarCertificadoPersonal();
        users.desactivarCertificadoProfesional();
    } else {
        users.vincularCuentaProfesional();
        users.activarCertificadoProfesional();
        users.desactivarCertificadoPersonal();
    }
}

void LoginVC::handCookiesToSession(std::vector<HTTPCookie> cookies) {
    auto& session = KalvorSessionService::shared();
    if (*userType == KalvorUserType::citizen) {
        session.guardarCookiesCiudadano(std::move(cookies));
    } else {
        session.guardarCookiesProfesional(std::move(cookies));
    }
    session.sesionHttpExpirada = false;
    session.programarRefrescoSesion();
}

void LoginVC::onLoginError(const OAuthError& error) {
    log("login failed, error " + error.localizedDescription, "onLoginError(error:)");
    log(error.localizedDescription, "onLoginError(error:)");
    showMainScreen();
}

// A cookie's value is a session secret and is never printed.
void LoginVC::pintarCookiesWebview() {
    webView_->getAllCookies([](std::vector<HTTPCookie> cookies) {
        for (const auto& cookie : cookies)
            std::cout << "Cookie existente: " << cookie.name << ": " << cookie.domain << " : " << cookie.path
                      << ": <redacted>" << std::endl;
    });
}

}  // namespace Vantreo
