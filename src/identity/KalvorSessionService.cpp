/*
 * Keeps the web session behind the OAuth login alive. A repeating timer calls
 * performBackgroundTask, which cleans up after an expired session, ends the session after too long
 * without interaction, or silently repeats the login in a hidden web view. A successful refresh
 * saves the new token and dates, and a failed one drops the stored cookies. The hidden web view
 * landing on the login page ends the session. State shared across calls is the interaction and
 * authentication dates, the cookies for each account kind, the expired flag, and the hidden web
 * view with its run counter. The web view comes from a factory installed through
 * setWebViewFactory.
 */
#include "identity/KalvorSessionService.h"

#include <ctime>
#include <iostream>
#include <mutex>
#include <source_location>

#include "core/AppConstants.h"
#include "core/AppLogger.h"
#include "core/OauthTokenManager.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "identity/WebViewHandler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserNotificationCenter.h"

namespace {

// A compile-time switch. When false, scheduling, refreshing and clearing web-view data all return
// at once.
constexpr bool kRefrescoHabilitado = AppConstants::refrescoSessionHttpKalvorHabilitado;
// The credential's expiry is set one minute in the past so it reads as already expired.
constexpr std::chrono::seconds kExpiredCredentialOffset{60};

void log(const std::string& message, const char* function,
         std::source_location where = std::source_location::current()) {
    logMessage(message, where.file_name(), static_cast<int>(where.line()), function);
}

struct InstalledFactory {
    // The mutex orders the installing of the factory against its use in hiddenWebView.
    std::mutex mutex;
    KalvorSessionService::WebViewFactory factory;
};

InstalledFactory& installedFactory() {
    // Never destroyed: other threads may still use it while the process exits.
    static InstalledFactory& installed = *new InstalledFactory;
    return installed;
}

Date now() { return RunLoop::main().now(); }

// "dd HH:mm" in the local time zone.
std::string formatted(Date moment) {
    // Fractions of a second are dropped. The result, such as "07 14:05", fits the 16-byte buffer.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d %H:%M", &local);
    return text;
}

// Whole minutes, truncated toward zero.
std::string minutes(RunLoop::Clock::duration elapsed) {
    // For example, 299 seconds gives "4".
    return std::to_string(std::chrono::duration_cast<std::chrono::minutes>(elapsed).count());
}

}  // namespace

KalvorSessionService& KalvorSessionService::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static KalvorSessionService& instance = *new KalvorSessionService;
    return instance;
}

void KalvorSessionService::setWebViewFactory(WebViewFactory factory) {
    auto& installed = installedFactory();
    std::lock_guard lock(installed.mutex);
    // A web view that already exists is kept; only later creations use the new factory.
    installed.factory = std::move(factory);
}

std::shared_ptr<WebView> KalvorSessionService::hiddenWebView() {
    // The web view is made on first need. Without a factory the result is null, and the next call
    // tries again.
    if (!headLessWebview) {
        auto& installed = installedFactory();
        std::lock_guard lock(installed.mutex);
        if (installed.factory) headLessWebview = installed.factory();
    }
    return headLessWebview;
}

void KalvorSessionService::programarRefrescoSesion() {
    // Any running timer is cancelled first, so at most one timer stays scheduled.
    invalidarTimerRefrescoSesion();
    if (!kRefrescoHabilitado) {
        log("refresco sesión cancelado, deshabilitado a nivel de aplicación.", "programarRefrescoSesion()");
        return;
    }
    if (tiempoMaximoDeInactividadSuperado()) {
        log("refresco sesión cancelado, tiempo máximo de inactividad superado", "programarRefrescoSesion()");
        return;
    }
    log("", "programarRefrescoSesion()");
    // The timer captures this, which the never-destroyed singleton keeps valid.
    sessionRefreshTimer = RunLoop::main().scheduleRepeating(INTERVALO_REFRESCO, [this](Timer&) { performBackgroundTask(); });
}

void KalvorSessionService::invalidarTimerRefrescoSesion() {
    log("", "invalidarTimerRefrescoSesion()");
    if (sessionRefreshTimer) sessionRefreshTimer->invalidate();
    sessionRefreshTimer.reset();
}

bool KalvorSessionService::tiempoMaximoDeInactividadSuperado() {
    // Before any interaction has been recorded, the session never counts as inactive. The message
    // goes to standard output, not the log.
    if (!fechaUltimaInteraccion) {
        std::cout << "Error: No se ha guardado ninguna fecha." << std::endl;
        return false;
    }
    const auto elapsed = now() - *fechaUltimaInteraccion;
    log("minutos de inactividad: " + minutes(elapsed), "tiempoMaximoDeInactividadSuperado()");
    // Reaching the limit exactly already counts as exceeded.
    return elapsed >= TIEMPO_MAX_INACTIVIDAD;
}

bool KalvorSessionService::tiempoMinimoParaRefrescoSuperado() {
    if (!fechaUltimaAutenticacion) {
        log("no hay fecha ultima autenticacion", "tiempoMinimoParaRefrescoSuperado()");
        // Without a recorded authentication, a refresh is allowed at once.
        return true;
    }
    const auto elapsed = now() - *fechaUltimaAutenticacion;
    log("minutos desde última autenticación: " + minutes(elapsed), "tiempoMinimoParaRefrescoSuperado()");
    return elapsed >= TIEMPO_MIN_AUTENTICACION;
}

void KalvorSessionService::guardarFechaInteraccion() {
    const Date moment = now();
    log("guardarFechaInteraccion " + formatted(moment), "guardarFechaInteraccion()");
    fechaUltimaInteraccion = moment;
}

void KalvorSessionService::guardarFechaAutenticacion() {
    const Date moment = now();
    log("guardarFechaAutenticacion " + formatted(moment), "guardarFechaAutenticacion()");
    fechaUltimaAutenticacion = moment;
}

void KalvorSessionService::performBackgroundTask() {
    log("", "performBackgroundTask()");
    // The checks run in this order: an already expired session is only cleaned up, then inactivity
    // ends the session, and only then is a refresh tried.
    if (sesionHttpExpirada) {
        log("sesionHttpExpirada", "performBackgroundTask()");
        invalidarTimerRefrescoSesion();
        eliminarCookies();
        return;
    }
    if (tiempoMaximoDeInactividadSuperado()) {
        endSessionForInactivity();
        return;
    }
    refrescarSesionOauth();
}

void KalvorSessionService::refrescarSesionOauth() {
    if (!kRefrescoHabilitado) {
        log("refrescarSesionOauth DESHABILITADO", "refrescarSesionOauth()");
        return;
    }
    if (!tiempoMinimoParaRefrescoSuperado()) {
        log("refresco de sesión cancelado, debe pasar almenos 1 minuto", "refrescarSesionOauth()");
        return;
    }
    log("", "refrescarSesionOauth()");
    // With no cookies of either kind, there is no session to refresh.
    if (cookiesProf.empty() && cookiesForlu.empty()) {
        log("refresco sesión cancelado, no hay cookies de usuario", "refrescarSesionOauth()");
        return;
    }
    // Citizen cookies take precedence; the professional login is used only when the citizen list
    // is empty.
    const KalvorUserType userType = cookiesForlu.empty() ? KalvorUserType::profesional : KalvorUserType::citizen;
    const auto webView = hiddenWebView();
    if (!webView) {
        log("refresco sesión cancelado, no hay web view", "refrescarSesionOauth()");
        return;
    }
    // Each run sets the navigation callback again, so every page load is checked for the login
    // page.
    webView->setNavigationFinished([this](WebView& finished) { webViewDidFinish(finished); });
    const auto userInfo = UserCertsManager::shared().getUserInfo();
    // Without user info, an empty hint is passed, which still adds an empty login_hint.
    const std::string hint = userInfo ? userInfo->dniCif : std::string();
    // The run number ties this completion to its own run, so releasing the web view cannot drop
    // one a newer run is using.
    const auto run = ++hiddenWebViewRuns_;
    KalvorOauthService::shared().authorize(
        hint, userType, std::make_shared<WebViewHandler>(webView),
        [this, run](std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
            if (credential) {
                onLoginSuccess(*credential);
            } else {
                // A failure without an error is reported as an invalid token answer.
                onLoginError(error.value_or(OAuthError{OAuthError::Code::invalidTokenAnswer, ""}));
            }
            releaseHiddenWebView(run);
        });
}

// Saves the token and its expiry, clears the expired flag, records the authentication time, and
// takes down any delivered expired-session notification.
void KalvorSessionService::onLoginSuccess(const OAuthCredential& credential) {
    OauthTokenManager::shared().saveOauthToken(credential.accessToken);
    KalvorUserManager::shared().setCredentialsExperationDate(credential.expiresAt);
    sesionHttpExpirada = false;
    log("SESION REFRESCADA " + formatted(now()), "onLoginSuccess(credential:)");
    guardarFechaAutenticacion();
    if (const auto center = UserNotificationCenter::current())
        center->removeDeliveredNotifications({NOTIFICACION_SESION_EXPIRADA});
}

void KalvorSessionService::onLoginError(const OAuthError& error) {
    log("login failed, error " + error.localizedDescription, "onLoginError(error:)");
    log(error.localizedDescription, "onLoginError(error:)");
    // With the cookies cleared, later ticks cancel the refresh until new cookies are saved.
    eliminarCookies();
}

void KalvorSessionService::eliminarCookies() {
    log("", "eliminarCookies()");
    // Clearing the date also lifts the minimum wait before the next refresh.
    fechaUltimaAutenticacion.reset();
    cookiesForlu.clear();
    cookiesProf.clear();
    clearWebViewData();
}

void KalvorSessionService::clearWebViewData() {
    if (!kRefrescoHabilitado) {
        log("clearWebViewData DESHABILITADO", "clearWebViewData()");
        return;
    }
    log("", "clearWebViewData()");
    // This may create the hidden web view just to clear its data.
    const auto webView = hiddenWebView();
    if (!webView) return;
    webView->removeWebsiteData({WebView::WebsiteDataType::cookies, WebView::WebsiteDataType::sessionStorage}, [] {
        std::cout << "Cookies y datos de sesión eliminados con éxito a nivel global" << std::endl;
    });
}

void KalvorSessionService::mostrarNotificacion(const std::string& body) {
    const auto center = UserNotificationCenter::current();
    if (!center) return;
    // Permission is requested and the notification added right after, without waiting for the
    // answer.
    center->requestAuthorization(
        {UserNotificationCenter::AuthorizationOption::alert, UserNotificationCenter::AuthorizationOption::sound},
        [](bool, std::optional<NotificationError> error) {
            if (error)
                std::cout << "Error al solicitar permiso de notificación: " << error->localizedDescription << std::endl;
        });
    // The fixed identifier lets onLoginSuccess remove this notification after a later successful
    // refresh. It is delivered after 100 ms.
    const NotificationRequest request{NOTIFICACION_SESION_EXPIRADA, localized("Vantreo"), body, true,
                                      std::chrono::milliseconds(100)};
    center->add(request, [](std::optional<NotificationError> error) {
        if (error) std::cout << "Error al programar la notificación: " << error->localizedDescription << std::endl;
    });
}

void KalvorSessionService::guardarCookiesCiudadano(std::vector<HTTPCookie> cookies) {
    log("", "guardarCookiesCiudadano(_:)");
    // Replaces the whole citizen list rather than adding to it.
    cookiesForlu = std::move(cookies);
}

void KalvorSessionService::guardarCookiesProfesional(std::vector<HTTPCookie> cookies) {
    log("", "guardarCookiesProfesional(_:)");
    cookiesProf = std::move(cookies);
}

// Both getters return copies, so callers cannot change the stored lists.
std::vector<HTTPCookie> KalvorSessionService::cookiesCiudadano() const { return cookiesForlu; }

std::vector<HTTPCookie> KalvorSessionService::cookiesProfesional() const { return cookiesProf; }

void KalvorSessionService::webViewDidFinish(WebView& webView) {
    log("", "webView(_:didFinish:)");
    const auto address = webView.url();
    if (!address) return;
    log("URL actual: " + *address, "webView(_:didFinish:)");
    // The login path may occur anywhere in the address; a match means the server has dropped the
    // session.
    if (address->find(KALVOR_LOGIN_PATH) != std::string::npos) endSessionForLoginPage();
}

void KalvorSessionService::endSessionForInactivity() {
    log("tiempoMaximoDeInactividadSuperado", "performBackgroundTask()");
    sesionHttpExpirada = true;
    invalidarTimerRefrescoSesion();
    eliminarCookies();
    // The result of removeAll is ignored here; a failed removal stays owed through its flag.
    KalvorUserManager::shared().setCredentialsExperationDate(now() - kExpiredCredentialOffset);
    KalvorCryptoTokenKitService::shared().removeAll();
    OauthTokenManager::shared().clearOauthToken();
    announceExpiredSession();
}

void KalvorSessionService::endSessionForLoginPage() {
    log("SESION CADUCADA", "webView(_:didFinish:)");
    sesionHttpExpirada = true;
    invalidarTimerRefrescoSesion();
    eliminarCookies();
    OauthTokenManager::shared().clearOauthToken();
    KalvorUserManager::shared().setCredentialsExperationDate(now() - kExpiredCredentialOffset);
    KalvorCryptoTokenKitService::shared().removeAll();
    announceExpiredSession();
    // Passing the current counter drops the web view unless a newer run has started before the
    // posted task runs.
    releaseHiddenWebView(hiddenWebViewRuns_);
}

// Between two runs, five minutes apart, the hidden web view has nothing to do: it goes, and with it the
// engine's process that renders its page; the next run makes a new one. A later run that started meanwhile
// keeps it. Let go from the main queue, never inside one of the web view's own calls.
void KalvorSessionService::releaseHiddenWebView(std::uint64_t run) {
    // Posting delays the release until the current call, possibly one of the web view's own
    // callbacks, has returned. The run is compared when the task runs, not when it is posted.
    RunLoop::main().post([this, run] {
        if (run == hiddenWebViewRuns_) headLessWebview.reset();
    });
}

void KalvorSessionService::announceExpiredSession() {
    mostrarNotificacion(localized("Sesión expirada"));
    // Besides the user notification, an in-app notification tells observers that the session
    // status changed.
    NotificationCenter::defaultCenter().post(sessionStatusNotification);
}
