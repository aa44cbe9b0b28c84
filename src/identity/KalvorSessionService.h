#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/HTTPCookie.h"
#include "platform/OAuthCredential.h"
#include "platform/OAuthError.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/WebView.h"

// Posted on the default notification centre when the session ends, whichever way it ends.
inline constexpr const char* sessionStatusNotification = "com.kalvor.sesion_status_notification";

// Keeps the user's web-login session on the authority's server alive while the main screen keeps being
// opened, by re-running the OAuth authorization in a hidden web view, and ends the application's session
// after an hour without the main screen or when the server answers a silent re-login with its login page.
// Lives on the main queue; all time comes from the main run loop. Nothing of it is persisted.
class KalvorSessionService {
public:
    using WebViewFactory = std::function<std::shared_ptr<WebView>()>;

    static KalvorSessionService& shared();
    // The maker of the hidden web view: the application's web engine, or a scripted web view in tests.
    // Set once before the service is first used; the web view is made on first need.
    static void setWebViewFactory(WebViewFactory factory);

    const std::chrono::seconds INTERVALO_REFRESCO{300};
    const std::chrono::seconds TIEMPO_MAX_INACTIVIDAD{3600};
    const std::chrono::seconds TIEMPO_MIN_AUTENTICACION{60};
    const std::string KALVOR_LOGIN_PATH = "kalvor/authentication";
    const std::string NOTIFICACION_SESION_EXPIRADA = "NOTIFICACION_SESION_EXPIRADA";

    // The cookies handed over after the last login of each kind: they only tell that such a login happened.
    std::vector<HTTPCookie> cookiesForlu;
    std::vector<HTTPCookie> cookiesProf;
    bool sesionHttpExpirada = false;
    std::shared_ptr<Timer> sessionRefreshTimer;
    std::optional<Date> fechaUltimaInteraccion;
    std::optional<Date> fechaUltimaAutenticacion;

    void programarRefrescoSesion();
    void invalidarTimerRefrescoSesion();
    bool tiempoMaximoDeInactividadSuperado();
    void performBackgroundTask();
    void refrescarSesionOauth();
    void guardarFechaInteraccion();
    void guardarFechaAutenticacion();
    bool tiempoMinimoParaRefrescoSuperado();
    void onLoginSuccess(const OAuthCredential& credential);
    void onLoginError(const OAuthError& error);
    void eliminarCookies();
    void clearWebViewData();
    void mostrarNotificacion(const std::string& body);
    void guardarCookiesCiudadano(std::vector<HTTPCookie> cookies);
    void guardarCookiesProfesional(std::vector<HTTPCookie> cookies);
    std::vector<HTTPCookie> cookiesCiudadano() const;
    std::vector<HTTPCookie> cookiesProfesional() const;
    // A page finished loading in the hidden web view.
    void webViewDidFinish(WebView& webView);

    KalvorSessionService(const KalvorSessionService&) = delete;
    KalvorSessionService& operator=(const KalvorSessionService&) = delete;

private:
    KalvorSessionService() = default;

    std::shared_ptr<WebView> hiddenWebView();
    void endSessionForInactivity();
    void endSessionForLoginPage();
    void announceExpiredSession();
    void releaseHiddenWebView(std::uint64_t run);

    std::shared_ptr<WebView> headLessWebview;
    // Silent authorizations started so far; the hidden web view goes when the last of them has ended.
    std::uint64_t hiddenWebViewRuns_ = 0;
};
