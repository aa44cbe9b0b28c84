// Plays the application against the authority server that this process's deployment names: an interactive
// login of one account kind as the login screen runs it (its web view scripted), then one scenario of the
// session service, with a main run loop whose clock moves by hand. The last line of standard output is
// "RESULT " and a JSON summary of what the stores hold at the end.
//
//   session_scenario <login|refresh|idle|expire> <citizen|profesional> <user name on the login page>
//
// login: nothing after the login. refresh: one timer tick, whose silent re-login stores a new token.
// idle: an hour of ticks without the main screen. expire: one tick whose silent re-login the server answers
// with its login page (the server is told so before this program starts).
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/OauthTokenManager.h"
#include "identity/AppDelegateURLHandler.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorSessionService.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/WebViewHandler.h"
#include "platform/Alert.h"
#include "platform/ManualRunLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/ScriptedWebView.h"

namespace {

using namespace std::chrono_literals;

class Scenario {
public:
    explicit Scenario(KalvorUserType type) : type_(type) {
        RunLoop::setMain(&loop_);
        const auto handOff = [](const std::string& url) { AppDelegateURLHandler().application({url}); };
        screen_->setHandOff(handOff);
        hidden_->setHandOff(handOff);
        KalvorSessionService::setWebViewFactory([hidden = hidden_] { return hidden; });
        UserNotificationCenter::setCurrent(notifications_);
        Alert::setPresenter(std::make_shared<FakeAlertPresenter>());
        NotificationCenter::defaultCenter().addObserver(sessionStatusNotification, [this](const std::string&) { ++posted_; });
    }

    // The login screen's road: everything of the earlier login goes, the user logs in on the server's page,
    // the token is stored, the identities are downloaded and registered, the main screen loads and then the
    // login's cookies reach the session service, which starts its refresh timer.
    bool login(const std::string& username) {
        OauthTokenManager::shared().clearOauthToken();
        session().eliminarCookies();
        KalvorUserManager::shared().setCredentialsExperationDate(loop_.now());
        KalvorCryptoTokenKitService::shared().removeAll();
        std::shared_ptr<const OAuthCredential> credential;
        bool completed = false;
        KalvorOauthService::shared().authorize("", type_, std::make_shared<WebViewHandler>(screen_),
                                               [&](std::shared_ptr<const OAuthCredential> answer, std::optional<OAuthError>) {
                                                   credential = std::move(answer);
                                                   completed = true;
                                               });
        // A server that still holds a session for the browser sends it straight back: there is no form.
        if (!pumpUntil([&] { return completed || screen_->content().find("<form") != std::string::npos; }))
            return fail("no login page");
        if (!completed) screen_->submitForm({{"username", username}, {"password", "contraseña"}});
        if (!pumpUntil([&] { return completed; }) || !credential) return fail("no credential");
        return afterLogin(credential);
    }

    bool refresh() {
        const std::string before = OauthTokenManager::shared().getOauthToken();
        loop_.advance(session().INTERVALO_REFRESCO);
        return pumpUntil([&] { return OauthTokenManager::shared().getOauthToken() != before; }) || fail("no new token");
    }

    // Each tick but the one at the hour refreshes the session; that one ends it.
    bool idle() {
        for (int tick = 1; tick < 12; ++tick)
            if (!refresh()) return false;
        loop_.advance(session().INTERVALO_REFRESCO);
        return pumpUntil([] { return session().sesionHttpExpirada; }) || fail("session not ended");
    }

    bool expire() {
        loop_.advance(session().INTERVALO_REFRESCO);
        return pumpUntil([] { return session().sesionHttpExpirada; }) || fail("session not ended");
    }

    nlohmann::json summary() {
        loop_.runUntilIdle();
        nlohmann::json registered = nlohmann::json::array();
        const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
        if (!drivers.empty())
            for (const auto& [identifier, configuration] : drivers.begin()->second.tokenConfigurations())
                registered.push_back(identifier);
        const auto expiry = UserCertsManager::shared().getCredentialsExpirationDate();
        const auto seconds = [](Date moment) {
            return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
        };
        return {{"downloaded", downloaded_},
                {"registered", registered},
                {"records", UserCertsManager::shared().getAllCertificates().size()},
                {"token", OauthTokenManager::shared().getOauthToken()},
                {"expiryMs", expiry ? nlohmann::json(seconds(*expiry)) : nlohmann::json()},
                {"nowMs", seconds(loop_.now())},
                {"sesionHttpExpirada", session().sesionHttpExpirada},
                {"timerRunning", session().sessionRefreshTimer != nullptr},
                {"notifications", notifications_->added().size()},
                {"posted", posted_},
                {"error", error_}};
    }

private:
    static KalvorSessionService& session() { return KalvorSessionService::shared(); }

    bool afterLogin(const std::shared_ptr<const OAuthCredential>& credential) {
        OauthTokenManager::shared().saveOauthToken(credential->accessToken);
        KalvorCryptoTokenKitService::shared().removeAll();
        const auto identities = KalvorUserManager::shared().downloadAndSaveUserCertificates(
            KalvorUser{type_, credential, std::nullopt, std::nullopt, std::nullopt});
        if (!identities || identities->empty()) return fail("no sign identity");
        for (const auto& identity : *identities) downloaded_.push_back(identity.id);
        KalvorUserManager::shared().setCredentialsExperationDate(credential->expiresAt);
        session().guardarFechaInteraccion();
        session().refrescarSesionOauth();
        bool handedOver = false;
        screen_->getAllCookies([&](std::vector<HTTPCookie> cookies) {
            if (type_ == KalvorUserType::citizen) {
                session().guardarCookiesCiudadano(std::move(cookies));
            } else {
                session().guardarCookiesProfesional(std::move(cookies));
            }
            session().sesionHttpExpirada = false;
            session().programarRefrescoSesion();
            handedOver = true;
        });
        return pumpUntil([&] { return handedOver; }) || fail("no cookies");
    }

    // Runs the main queue until the condition holds; real time only bounds the wait for the network.
    bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            loop_.runUntilIdle();
            if (condition()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }

    bool fail(const std::string& why) {
        error_ = why;
        return false;
    }

    KalvorUserType type_;
    // Outlives this object: completions of the HTTP session may still reach the main queue at exit.
    ManualRunLoop& loop_ = *new ManualRunLoop;
    std::shared_ptr<CookieJar> jar_ = std::make_shared<CookieJar>();
    std::shared_ptr<ScriptedWebView> screen_ = std::make_shared<ScriptedWebView>(jar_);
    std::shared_ptr<ScriptedWebView> hidden_ = std::make_shared<ScriptedWebView>(jar_);
    std::shared_ptr<FakeUserNotificationCenter> notifications_ = std::make_shared<FakeUserNotificationCenter>();
    std::vector<std::string> downloaded_;
    int posted_ = 0;
    std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: session_scenario <login|refresh|idle|expire> <citizen|profesional> <username>\n";
        return 2;
    }
    const std::string scenario = argv[1];
    Scenario run(std::string(argv[2]) == "citizen" ? KalvorUserType::citizen : KalvorUserType::profesional);
    bool done = run.login(argv[3]);
    if (done && scenario == "refresh") done = run.refresh();
    if (done && scenario == "idle") done = run.idle();
    if (done && scenario == "expire") done = run.expire();
    std::cout << "RESULT " << run.summary().dump() << std::endl;
    return done ? 0 : 1;
}
