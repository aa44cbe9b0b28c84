/*
 * Tests how the session service keeps a login alive and ends it, using a manual run loop, a
 * scripted HTTPS server and a fake hidden web view. SetUp plays an interactive citizen login: a
 * stored token, one registered identity, an expiry an hour out, citizen cookies and a running
 * refresh timer. Each test then drives refreshes, timer ticks or page loads and checks the shared
 * stores afterwards. The snapshotting web view and notification center record what the stores held
 * at the moment of removal or notification, so the tests can check the order of teardown.
 * Diagnostic log lines written after setup are matched in order to show which branches ran.
 */
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/AppLogger.h"
#include "core/OauthTokenManager.h"
#include "identity/IdentityTestData.h"
#include "identity/IdentityTestEnvironment.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorSessionService.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "platform/Base64.h"
#include "platform/NotificationCenter.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/FakeWebView.h"

using namespace identity_test;
using namespace std::chrono_literals;

namespace {

// The token stored by the setup login; tests compare against it to show whether the session kept
// or lost it.
constexpr const char* kToken = "session-token-4d7e";
// Must equal the access_token in the scripted token answers, because the success tests wait for
// the stored token to become this value.
constexpr const char* kRefreshedToken = "refreshed-token-b3a0";
// Finishing a navigation at this address in the hidden web view is what the tests use to make the
// service end the session.
constexpr const char* kLoginPage = "https://127.0.0.1/trustedx-authserver/kalvor/authentication?flow=forlu";

// What the session's stores hold at one moment.
struct Snapshot {
    // Value of the shared token store, empty once the session has ended.
    std::string token;
    std::optional<Date> expiry;
    // Count of registered identifiers, 1 after setup and 0 after the session ends.
    std::size_t registrations;
};

// Only the name differs between the cookies the tests hand over.
HTTPCookie cookie(const std::string& name) {
    HTTPCookie made;
    made.name = name;
    made.value = "1";
    made.domain = "127.0.0.1";
    return made;
}

// Reads the shared stores at the moment of the call, so the hooks below capture state
// mid-operation and not afterwards.
Snapshot snapshot() {
    return {OauthTokenManager::shared().getOauthToken(), UserCertsManager::shared().getCredentialsExpirationDate(),
            registeredIdentifiers().size()};
}

// Dates go through the defaults in whole milliseconds, the run loop's clock keeps finer ones.
testing::AssertionResult sameMoment(const std::optional<Date>& stored, Date expected) {
    // Passes only if the difference is strictly under 1 ms, e.g. 0.4 ms passes while exactly 1 ms
    // fails.
    if (!stored) return testing::AssertionFailure() << "no date";
    const auto difference = stored->time_since_epoch() - expected.time_since_epoch();
    if (difference < 1ms && difference > -1ms) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "off by " << std::chrono::duration_cast<std::chrono::microseconds>(difference).count()
                                       << " us";
}

// The hidden web view, which notes what the stores held when the service forgot the web session.
class SnapshottingWebView : public FakeWebView {
public:
    // The snapshot is taken before delegating, so it shows the stores as they stood when the
    // service asked for the removal.
    void removeWebsiteData(const std::set<WebsiteDataType>& types, std::function<void()> completion) override {
        atRemoval.push_back(snapshot());
        FakeWebView::removeWebsiteData(types, std::move(completion));
    }
    // One entry per removal call, so its size also counts how often the web session was forgotten.
    std::vector<Snapshot> atRemoval;
};

// The desktop's notifications, which note what the stores held when the expiry notification was asked for.
class SnapshottingNotificationCenter : public FakeUserNotificationCenter {
public:
    // The snapshot is taken before the fake records the request, so it shows the stores as they
    // stood when the notification was asked for.
    void add(const NotificationRequest& request, Completion completion) override {
        atNotification.push_back(snapshot());
        FakeUserNotificationCenter::add(request, std::move(completion));
    }
    std::vector<Snapshot> atNotification;
};

// The service makes its hidden web view once per process, so every test shares this one.
std::shared_ptr<SnapshottingWebView> hiddenWebView() {
    // A function-local static is created on first call, so every call returns the same instance
    // and its use_count reveals whether the service still holds it.
    static auto webView = std::make_shared<SnapshottingWebView>();
    return webView;
}

class KalvorSessionServiceTest : public testing::Test {
protected:
    // The server is reset and the queue drained first, so answers and callbacks left by an earlier
    // test cannot reach this one.
    void SetUp() override {
        server().reset();
        runLoop().runUntilIdle();
        // The factory must be in place before any refresh can make the hidden web view.
        KalvorSessionService::setWebViewFactory([] { return hiddenWebView(); });
        resetService();
        resetWebView();
        // The notification center is installed before the login so any notification made during
        // the test is recorded.
        notifications = std::make_shared<SnapshottingNotificationCenter>();
        UserNotificationCenter::setCurrent(notifications);
        // Counts each post of the session status notification; the test checks the count only
        // after draining the queue.
        observer = NotificationCenter::defaultCenter().addObserver(sessionStatusNotification,
                                                                   [this](const std::string&) { ++posted; });
        // Read before the login so the stored expiry is exactly loggedIn plus one hour and tests
        // can compute later moments from it.
        loggedIn = runLoop().now();
        startSession();
        // Taken after the login so newDiagnostic and loggedInOrder see only lines written by the
        // test body.
        diagnosticStart = diagnostic().size();
    }

    // The timer is stopped before draining so no further tick runs after the test, and the
    // observer is removed because its callback captures this fixture.
    void TearDown() override {
        service().invalidarTimerRefrescoSesion();
        NotificationCenter::defaultCenter().removeObserver(observer);
        UserNotificationCenter::setCurrent(nullptr);
        runLoop().runUntilIdle();
    }

    static KalvorSessionService& service() { return KalvorSessionService::shared(); }
    static ManualRunLoop& runLoop() { return IdentityTestEnvironment::shared().runLoop(); }
    static ScriptedHttpsServer& server() { return IdentityTestEnvironment::shared().server(); }
    static SnapshottingWebView& webView() { return *hiddenWebView(); }

    // The service is a process-wide singleton, so state from the previous test must be cleared by
    // hand.
    static void resetService() {
        auto& session = service();
        session.invalidarTimerRefrescoSesion();
        session.sesionHttpExpirada = false;
        session.fechaUltimaInteraccion.reset();
        session.fechaUltimaAutenticacion.reset();
        session.cookiesForlu.clear();
        session.cookiesProf.clear();
    }

    static void resetWebView() {
        auto& view = webView();
        view.loads.clear();
        view.removedDataTypes.clear();
        view.atRemoval.clear();
        view.currentURL.reset();
        view.navigationFinished = nullptr;
    }

    // As after an interactive citizen login: token stored, one identity registered, expiry in an hour, the
    // main screen loaded, the login's cookies handed over and the refresh timer running.
    void startSession() {
        // The order matters: the token and expiry are stored first, registrations are emptied so
        // exactly one exists after saveCertificate, and the timer starts last, after the
        // interaction date it measures inactivity from.
        OauthTokenManager::shared().saveOauthToken(kToken);
        UserCertsManager::shared().clearUserInfo();
        UserCertsManager::shared().setCredentialsExperationDate(loggedIn + 1h);
        removeEveryRegistration();
        const KalvorUser citizen = user(KalvorUserType::citizen, credential(kToken));
        const KalvorSignIdentity identity{"", "session-identity", "x509", {"forlu"}};
        const auto certificate = SecCertificate::fromData(*base64Decode(certificateBase64("Ane - 12345678Z")));
        ASSERT_TRUE(KalvorCryptoTokenKitService::shared().saveCertificate(citizen, identity, *certificate));
        // Records the main-screen load at loggedIn; the one-hour inactivity limit counts from this
        // moment.
        service().guardarFechaInteraccion();
        service().guardarCookiesCiudadano({cookie("JSESSIONID")});
        // Judging by the tests' counts, the timer ticks every 300 s, e.g. 3600 s gives 12 ticks
        // and 7200 s gives 24.
        service().programarRefrescoSesion();
    }

    // Reads the whole log; if the file cannot be opened the iterators are at end at once and the
    // result is empty.
    static std::string diagnostic() {
        std::ifstream file(IdentityTestEnvironment::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" /
                           "kalvor_diagnostic_log.txt");
        return std::string((std::istreambuf_iterator<char>(file)), {});
    }

    // The diagnostic lines written since the test's session started.
    std::string newDiagnostic() const { return diagnostic().substr(diagnosticStart); }

    // Whether each text follows the one before it in the new diagnostic lines.
    testing::AssertionResult loggedInOrder(const std::vector<std::string>& texts) const {
        // Each search starts just past the previous match, so texts must appear in the given order
        // without overlapping, e.g. {"a","b"} matches "b a b" using the second "b".
        const std::string lines = newDiagnostic();
        std::size_t at = 0;
        for (const auto& text : texts) {
            at = lines.find(text, at);
            if (at == std::string::npos) return testing::AssertionFailure() << "\"" << text << "\" not logged in order";
            at += text.size();
        }
        return testing::AssertionSuccess();
    }

    // Runs the main queue until the condition holds; real time only bounds the wait for the network.
    template <typename Condition>
    static bool runUntil(Condition condition) {
        // Up to 2000 rounds of 5 ms, about ten seconds of sleep; the queue is drained before each
        // check so callbacks posted by network threads get to run.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            runLoop().runUntilIdle();
            if (condition()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // Plays the server's redirect for the authorization whose page the hidden web view was asked to load.
    static void redirectWithCode() {
        // Requires at least one load; takes the most recent one, which is the authorization just
        // started.
        const std::string& authorize = webView().loads.back().url;
        const auto start = authorize.find("state=") + 6;
        // If no '&' follows, find returns npos and substr stops at the end of the string, so a
        // trailing state parameter is still taken whole.
        const std::string state = authorize.substr(start, authorize.find('&', start) - start);
        // Sends the fixed code back with the same state the page was loaded with, as the server's
        // redirect would.
        KalvorOauthService::shared().oAuthclient->handleRedirectURL("vantreo://oauth-callback?code=code-77&state=" + state);
    }

    // The scripted server answers by path, so this must match the path the service posts the code
    // to for that user kind.
    static std::string tokenPath(KalvorUserType type) { return serverFolder(type) + "trustedx-authserver/oauth/kalvor/token"; }

    // Checks the full end-of-session state for a session that ended at expiredAt.
    void expectSessionEnded(const Date expiredAt) {
        EXPECT_TRUE(service().sesionHttpExpirada);
        EXPECT_EQ(service().sessionRefreshTimer, nullptr);
        EXPECT_TRUE(service().cookiesForlu.empty());
        EXPECT_FALSE(service().fechaUltimaAutenticacion.has_value());
        EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
        // The stored expiry is set one minute before the end moment, e.g. an end at loggedIn+3600s
        // leaves loggedIn+3540s.
        EXPECT_TRUE(sameMoment(UserCertsManager::shared().getCredentialsExpirationDate(), expiredAt - 60s));
        EXPECT_TRUE(registeredIdentifiers().empty());

        // The web session was forgotten while everything else still stood; the user was told once all was gone.
        ASSERT_EQ(webView().atRemoval.size(), 1u);
        EXPECT_EQ(webView().atRemoval[0].token, kToken);
        EXPECT_TRUE(sameMoment(webView().atRemoval[0].expiry, loggedIn + 1h));
        EXPECT_EQ(webView().atRemoval[0].registrations, 1u);
        // At notification time the token, expiry and registration were already updated, so the
        // user is told last.
        ASSERT_EQ(notifications->atNotification.size(), 1u);
        EXPECT_EQ(notifications->atNotification[0].token, "");
        EXPECT_TRUE(sameMoment(notifications->atNotification[0].expiry, expiredAt - 60s));
        EXPECT_EQ(notifications->atNotification[0].registrations, 0u);

        const auto added = notifications->added();
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].identifier, "NOTIFICACION_SESION_EXPIRADA");
        EXPECT_EQ(added[0].title, "eu:Vantreo");
        EXPECT_EQ(added[0].body, "eu:Sesión expirada");
        EXPECT_EQ(notifications->authorizationRequests().size(), 1u);
        // The status notification is counted only once the queue has run.
        runLoop().runUntilIdle();
        EXPECT_EQ(posted, 1);
    }

    // Replaced in each SetUp, so records never carry over between tests.
    std::shared_ptr<SnapshottingNotificationCenter> notifications;
    NotificationCenter::ObserverToken observer = 0;
    int posted = 0;
    Date loggedIn;
    std::size_t diagnosticStart = 0;
};

TEST_F(KalvorSessionServiceTest, MainScreenLoadWithoutLoginCookiesStartsNoAuthorization) {
    // Clearing the cookies is what stops the refresh before any page loads, even though a
    // main-screen load is recorded.
    resetService();
    service().guardarFechaInteraccion();
    service().refrescarSesionOauth();
    EXPECT_TRUE(webView().loads.empty());
    EXPECT_TRUE(loggedInOrder({"guardarFechaInteraccion(): guardarFechaInteraccion ",
                               "tiempoMinimoParaRefrescoSuperado(): no hay fecha ultima autenticacion",
                               "refrescarSesionOauth(): \n",
                               "refrescarSesionOauth(): refresco sesión cancelado, no hay cookies de usuario"}));
}

TEST_F(KalvorSessionServiceTest, RefreshLoadsTheAuthorizePageOfTheKindWhoseCookiesWereHandedOver) {
    struct Case {
        std::string name;
        bool citizenCookies;
        bool professionalCookies;
        KalvorUserType expected;
    };
    // When both kinds of cookies are present the citizen kind wins.
    const std::vector<Case> cases{{"citizen", true, false, KalvorUserType::citizen},
                                  {"professional", false, true, KalvorUserType::profesional},
                                  {"both", true, true, KalvorUserType::citizen}};
    // Saved once so each case's authorize address carries this DNI as login_hint.
    UserCertsManager::shared().saveUserInfo({"Ane", "12345678Z"});
    for (const auto& refreshCase : cases) {
        SCOPED_TRACE(refreshCase.name);
        resetWebView();
        // Each case starts with no earlier authentication and only its own cookies.
        service().fechaUltimaAutenticacion.reset();
        service().cookiesForlu.clear();
        service().cookiesProf.clear();
        if (refreshCase.citizenCookies) service().guardarCookiesCiudadano({cookie("c")});
        if (refreshCase.professionalCookies) service().guardarCookiesProfesional({cookie("p")});

        service().refrescarSesionOauth();

        ASSERT_EQ(webView().loads.size(), 1u);
        const std::string& address = webView().loads[0].url;
        // rfind with position 0 only matches at the start, so this checks that the address begins
        // with the expected server folder and authorize path.
        EXPECT_EQ(address.rfind(server().baseUrl() + serverFolder(refreshCase.expected).substr(1) +
                                    "trustedx-authserver/oauth/kalvor?acr_values=",
                                0),
                  0u)
            << address;
        EXPECT_NE(address.find("login_hint=12345678Z"), std::string::npos) << address;
    }
}

TEST_F(KalvorSessionServiceTest, SilentRefreshStoresTheNewTokenAndExpiry) {
    server().answer(tokenPath(KalvorUserType::citizen),
                    R"({"access_token":"refreshed-token-b3a0","token_type":"Bearer","expires_in":1800})");
    // After 120 s the new expiry works out to loggedIn+120s+1800s, and the authentication date to
    // loggedIn+120s.
    runLoop().advance(120s);
    // Drains earlier records so the later comparison sees only the removal made by this refresh.
    notifications->removedIdentifiers();

    service().refrescarSesionOauth();
    ASSERT_EQ(webView().loads.size(), 1u);
    redirectWithCode();

    ASSERT_TRUE(runUntil([] { return OauthTokenManager::shared().getOauthToken() == kRefreshedToken; }));
    EXPECT_TRUE(sameMoment(UserCertsManager::shared().getCredentialsExpirationDate(), loggedIn + 120s + 1800s));
    EXPECT_FALSE(service().sesionHttpExpirada);
    EXPECT_EQ(service().fechaUltimaAutenticacion, loggedIn + 120s);
    EXPECT_EQ(notifications->removedIdentifiers(),
              std::vector<std::vector<std::string>>{{"NOTIFICACION_SESION_EXPIRADA"}});
    ASSERT_NE(service().sessionRefreshTimer, nullptr);
    EXPECT_TRUE(service().sessionRefreshTimer->isValid());
    // Refreshing does not touch the registered identity.
    EXPECT_EQ(registeredIdentifiers().size(), 1u) << "registrations keep the token they were made with";
}

TEST_F(KalvorSessionServiceTest, CredentialWithoutExpiryRemovesTheStoredExpiry) {
    // A credential with only a token shows that a missing expiry deletes the stored one rather
    // than keeping the old value.
    OAuthCredential credential;
    credential.accessToken = kRefreshedToken;
    service().onLoginSuccess(credential);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), kRefreshedToken);
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate().has_value());
}

TEST_F(KalvorSessionServiceTest, SixtySecondsMustPassAfterASuccessfulRefreshBeforeAnother) {
    OAuthCredential credential;
    credential.accessToken = kRefreshedToken;
    // A successful login sets the last-authentication time to now, which starts the 60-second
    // wait.
    service().onLoginSuccess(credential);

    // At 59 s the refresh is refused; at 60 s it loads a page, so the limit is inclusive.
    runLoop().advance(59s);
    service().refrescarSesionOauth();
    EXPECT_TRUE(webView().loads.empty());
    EXPECT_TRUE(loggedInOrder({"refrescarSesionOauth(): refresco de sesión cancelado, debe pasar almenos 1 minuto"}));

    runLoop().advance(1s);
    service().refrescarSesionOauth();
    EXPECT_EQ(webView().loads.size(), 1u);
}

TEST_F(KalvorSessionServiceTest, RefreshFailingWithAnErrorForgetsTheWebSessionButKeepsTheSession) {
    // A 400 answer with an error body makes the code exchange fail after the redirect.
    server().answer(tokenPath(KalvorUserType::citizen), R"({"error":"invalid_grant"})", 400);
    service().refrescarSesionOauth();
    redirectWithCode();

    // Only the cookies and the web session are dropped; the token, expiry, registration and timer
    // remain and nobody is notified.
    ASSERT_TRUE(runUntil([] { return KalvorSessionService::shared().cookiesForlu.empty(); }));
    EXPECT_EQ(webView().atRemoval.size(), 1u);
    EXPECT_FALSE(service().sesionHttpExpirada);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), kToken);
    EXPECT_TRUE(sameMoment(UserCertsManager::shared().getCredentialsExpirationDate(), loggedIn + 1h));
    EXPECT_EQ(registeredIdentifiers().size(), 1u);
    ASSERT_NE(service().sessionRefreshTimer, nullptr);
    EXPECT_TRUE(service().sessionRefreshTimer->isValid());
    EXPECT_TRUE(notifications->added().empty());
    EXPECT_TRUE(loggedInOrder({"onLoginError(error:): login failed, error "}));
}

TEST_F(KalvorSessionServiceTest, TickAt3599SecondsRefreshesAndAt3600EndsTheSession) {
    // The timer is stopped so only the two manual ticks below run.
    service().invalidarTimerRefrescoSesion();
    runLoop().advance(3599s);
    // 3599 s after the main-screen load the tick still refreshes; one second later, at exactly
    // 3600 s, it ends the session.
    service().performBackgroundTask();
    EXPECT_FALSE(service().sesionHttpExpirada);
    EXPECT_EQ(webView().loads.size(), 1u);

    runLoop().advance(1s);
    service().performBackgroundTask();
    EXPECT_TRUE(service().sesionHttpExpirada);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
}

TEST_F(KalvorSessionServiceTest, AnHourWithoutTheMainScreenEndsTheSessionAtATimerTick) {
    // Prefixes each localized key with "eu:" while the session ends, so the notification texts
    // show they went through localization.
    setLocalizedLookup([](const std::string& key) { return "eu:" + key; });
    runLoop().advance(3600s);
    setLocalizedLookup(nullptr);

    expectSessionEnded(loggedIn + 3600s);
    // Ticks at 300 s intervals give 12 ticks in 3600 s; the first 11 each loaded a page and the
    // 12th ended the session.
    EXPECT_EQ(webView().loads.size(), 11u) << "each earlier tick asked for a refresh";
    EXPECT_TRUE(loggedInOrder({"performBackgroundTask(): tiempoMaximoDeInactividadSuperado",
                               "invalidarTimerRefrescoSesion(): \n", "eliminarCookies(): \n",
                               "clearWebViewData(): \n", "setCredentialsExperationDate(date:): ",
                               "removeAll(): [CTK] Certificate deleted: "}));

    // Loading the main screen again starts nothing: only a new interactive login does.
    service().guardarFechaInteraccion();
    // No cookies and no timer remain, so neither this refresh nor another hour of ticks loads
    // anything.
    service().refrescarSesionOauth();
    runLoop().advance(3600s);
    EXPECT_EQ(webView().loads.size(), 11u);
}

TEST_F(KalvorSessionServiceTest, LoginPageInTheHiddenWebViewEndsTheSession) {
    service().refrescarSesionOauth();
    ASSERT_EQ(webView().loads.size(), 1u);
    // Ending 10 s after login leaves a stored expiry of loggedIn-50s, one minute before the end.
    runLoop().advance(10s);

    setLocalizedLookup([](const std::string& key) { return "eu:" + key; });
    webView().finishNavigation(kLoginPage);
    setLocalizedLookup(nullptr);

    expectSessionEnded(loggedIn + 10s);
    EXPECT_TRUE(loggedInOrder({"webView(_:didFinish:): \n", std::string("webView(_:didFinish:): URL actual: ") + kLoginPage,
                               "webView(_:didFinish:): SESION CADUCADA", "invalidarTimerRefrescoSesion(): \n",
                               "eliminarCookies(): \n", "clearWebViewData(): \n",
                               "setCredentialsExperationDate(date:): ", "removeAll(): [CTK] Certificate deleted: "}));
}

// Between two silent authorizations, minutes apart, the hidden web view is let go, whichever way the last
// one ended, and the next one asks for a new one.
TEST_F(KalvorSessionServiceTest, EachSilentAuthorizationEndsByLettingItsWebViewGo) {
    enum class End { token, error, loginPage };
    for (const End end : {End::token, End::error, End::loginPage}) {
        // Each round ends the same way (a failed refresh) so the next round starts from a similar
        // state.
        SCOPED_TRACE(static_cast<int>(end));
        int made = 0;
        // Counts how many web views the service asks for during each round.
        KalvorSessionService::setWebViewFactory([&made] {
            ++made;
            return hiddenWebView();
        });
        // Waiting 120 s gets past the 60-second rule after the successful-token round.
        runLoop().advance(120s);
        service().guardarCookiesCiudadano({cookie("JSESSIONID")});
        service().refrescarSesionOauth();
        ASSERT_FALSE(webView().loads.empty());
        // Taken while the service holds the view, so a drop below it shows the service let go of
        // it.
        const auto before = hiddenWebView().use_count();
        if (end == End::loginPage) {
            webView().finishNavigation(kLoginPage);
        } else {
            server().answer(tokenPath(KalvorUserType::citizen),
                            end == End::token ? R"({"access_token":"refreshed-token-b3a0","expires_in":1800})"
                                              : R"({"error":"invalid_grant"})",
                            end == End::token ? 200 : 400);
            redirectWithCode();
        }
        EXPECT_TRUE(runUntil([&] { return hiddenWebView().use_count() < before; })) << "the service still holds it";

        made = 0;
        runLoop().advance(120s);
        // The login-page round sets the expired flag, which would otherwise stop the next refresh.
        service().sesionHttpExpirada = false;
        service().guardarCookiesCiudadano({cookie("JSESSIONID")});
        service().refrescarSesionOauth();
        EXPECT_EQ(made, 1) << "the next authorization made no web view of its own";
        server().answer(tokenPath(KalvorUserType::citizen), R"({"error":"invalid_grant"})", 400);
        redirectWithCode();
        ASSERT_TRUE(runUntil([] { return KalvorSessionService::shared().cookiesForlu.empty(); }));
        runLoop().runUntilIdle();
    }
    // Restores the plain factory so the counting lambda, which refers to a local, is not used
    // after the test.
    KalvorSessionService::setWebViewFactory([] { return hiddenWebView(); });
}

TEST_F(KalvorSessionServiceTest, FinishedPagesOutsideTheLoginPathChangeNothing) {
    service().refrescarSesionOauth();
    // None of these ends the session: the authorize page, a path whose "Authentication" is
    // capitalised, and the app's own callback.
    for (const auto* address : {"https://127.0.0.1/trustedx-authserver/oauth/kalvor?acr_values=x",
                                "https://127.0.0.1/kalvor/Authentication", "vantreo://oauth-callback?code=1"}) {
        webView().finishNavigation(address);
    }
    EXPECT_FALSE(service().sesionHttpExpirada);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), kToken);
    EXPECT_TRUE(webView().atRemoval.empty());

    // The session ends even when the login path text appears only in the query string.
    webView().finishNavigation("https://127.0.0.1/login?next=kalvor/authentication");
    EXPECT_TRUE(service().sesionHttpExpirada);
}

TEST_F(KalvorSessionServiceTest, TickAfterTheServerSessionEndedOnlyStopsTheTimerAndForgetsTheWebSession) {
    // With the flag already set, the first tick at 300 s only stops the timer and forgets the web
    // session.
    service().sesionHttpExpirada = true;
    runLoop().advance(300s);

    EXPECT_EQ(service().sessionRefreshTimer, nullptr);
    EXPECT_TRUE(service().cookiesForlu.empty());
    EXPECT_EQ(webView().atRemoval.size(), 1u);
    EXPECT_TRUE(webView().loads.empty());
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), kToken);
    EXPECT_TRUE(sameMoment(UserCertsManager::shared().getCredentialsExpirationDate(), loggedIn + 1h));
    EXPECT_EQ(registeredIdentifiers().size(), 1u);
    EXPECT_TRUE(notifications->added().empty());
    runLoop().runUntilIdle();
    // No status notification is posted on this path.
    EXPECT_EQ(posted, 0);
}

TEST_F(KalvorSessionServiceTest, SchedulingAfterTheInactivityLimitStopsTheTimerAndStartsNone) {
    const auto previous = service().sessionRefreshTimer;
    ASSERT_TRUE(previous && previous->isValid());
    // The last main-screen load is set exactly one hour back, the inactivity limit.
    service().fechaUltimaInteraccion = runLoop().now() - 3600s;

    service().programarRefrescoSesion();

    // The running timer is stopped as well, and with nothing pending on the loop no new one was
    // started.
    EXPECT_FALSE(previous->isValid());
    EXPECT_EQ(service().sessionRefreshTimer, nullptr);
    EXPECT_TRUE(loggedInOrder({"programarRefrescoSesion(): refresco sesión cancelado, tiempo máximo de inactividad superado"}));
    EXPECT_EQ(runLoop().pendingCount(), 0u);
}

TEST_F(KalvorSessionServiceTest, TickWithoutARecordedMainScreenLoadRefreshesInsteadOfEnding) {
    // With no main-screen load recorded the inactivity check cannot end the session, so every tick
    // in 2 h refreshes: 24 loads.
    service().fechaUltimaInteraccion.reset();
    runLoop().advance(2h);
    EXPECT_FALSE(service().sesionHttpExpirada);
    EXPECT_EQ(webView().loads.size(), 24u);
}

}  // namespace
