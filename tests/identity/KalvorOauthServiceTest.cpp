/*
 * Tests the OAuth login service. authorize builds the login address for each account kind, loads
 * it into the web view of a fake login screen, and reports through a completion recorded in
 * Outcome once the app's URL handler passes the callback on. Timed and deferred work runs on the
 * shared test environment's manual run loop, so tests either drive it directly or spin it until
 * the completion arrives. The service's log lines are collected for the whole suite by a Logger
 * registered with LogDispatcher and drained before each test. Further tests cover WebViewHandler's
 * lifetime rules, how the URL handler filters addresses, and a child process run without a server
 * configured.
 */
#include "identity/KalvorOauthService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ApiRoutes.h"
#include "identity/AppDelegateURLHandler.h"
#include "identity/IdentityTestEnvironment.h"
#include "identity/LoginVC.h"
#include "identity/WebViewHandler.h"
#include "platform/LogDispatcher.h"
#include "platform/URLComponents.h"
#include "support/ChildProcess.h"
#include "support/FakeWebView.h"
#include "support/RedirectTarget.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

using namespace std::chrono_literals;

// Bound on the wait for a completion, so a hang fails the test instead of blocking it.
constexpr auto hangGuard = 60s;
constexpr const char* kAuthorize = "authorize(dni:userType:oAuthWebViewHandler:completionHandler:)";
// The scope as it appears in the address, percent-encoded and with '+' between its parts.
const std::string kScopeQuery =
    "urn%3Akalvor%3Aidentity%3Aglobal+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aprofile"
    "+urn%3Asafelayer%3Aeidas%3Asign%3Aidentity%3Aregister";

// The service's own lines as "function: message", from what reaches the logging framework.
class ServiceLines : public Logger {
public:
    // Keeps only messages from the service's source file and stores the text after the first "] -
    // " following the marker; a message ending in "[12] - f: m" gives "f: m".
    void log(const LogMessage& message) override {
        static const std::string file = "KalvorOauthService.cpp[";
        const auto at = message.message.find(file);
        const auto place = message.message.find("] - ", at);
        if (at == std::string::npos || place == std::string::npos) return;
        // The mutex guards lines_ in both log and take.
        std::lock_guard lock(mutex_);
        lines_.push_back(message.message.substr(place + 4));
    }
    std::vector<std::string> take() {
        // Flushing first delivers any queued messages before they are taken.
        LogDispatcher::shared().flush();
        std::lock_guard lock(mutex_);
        // Leaves lines_ empty, so each take returns only the lines written since the previous one.
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FakeLoginVC : public LoginVC {
public:
    std::shared_ptr<WebView> webView() const override { return view; }
    // Tests set view to null to act as a screen whose web view has gone.
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
};

struct Outcome {
    // Counts completions so tests can check there was exactly one.
    int calls = 0;
    std::shared_ptr<const OAuthCredential> credential;
    std::optional<OAuthError> error;
};

class KalvorOauthServiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Creates the test environment before any service use, and registers the single recorder
        // once for the whole suite.
        IdentityTestEnvironment::shared();
        LogDispatcher::shared().add(lines());
    }
    static void TearDownTestSuite() { LogDispatcher::shared().remove(lines()); }

    // Drops lines that earlier tests left behind.
    void SetUp() override { lines()->take(); }

    static std::shared_ptr<ServiceLines> lines() {
        // A function-local static, so the same recorder is both added and removed.
        static const auto recorder = std::make_shared<ServiceLines>();
        return recorder;
    }
    static ManualRunLoop& loop() { return IdentityTestEnvironment::shared().runLoop(); }
    static KalvorOauthService& service() { return KalvorOauthService::shared(); }

    KalvorOauthService::Completion recorder() {
        // Captures this, so the completion only works while the fixture is alive.
        return [this](std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
            ++outcome.calls;
            outcome.credential = std::move(credential);
            outcome.error = std::move(error);
        };
    }

    // Starts a login in the screen's web view and answers the address the web view was asked to load.
    std::string loginPage(const std::optional<std::string>& hint, KalvorUserType type) {
        // Cleared first, so the single load counted afterwards belongs to this login.
        screen->view->loads.clear();
        EXPECT_TRUE(service().authorize(hint, type, std::make_shared<WebViewHandler>(screen), recorder()));
        EXPECT_EQ(screen->view->loads.size(), 1u);
        // Returns an empty address when nothing was loaded, so the test can carry on after the
        // failed check.
        return screen->view->loads.empty() ? std::string() : screen->view->loads.front().url;
    }

    void runUntilCompleted() {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        // The token answer arrives asynchronously, so the loop alternates running the run loop
        // with a short sleep until the first completion or the deadline.
        while (outcome.calls == 0 && std::chrono::steady_clock::now() < deadline) {
            loop().runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
    }

    static std::string stateOf(const std::string& address) {
        // value() throws on an address that cannot be parsed; a missing state gives "".
        return URLComponents::parse(address).value().queryValue("state").value_or("");
    }

    std::shared_ptr<FakeLoginVC> screen = std::make_shared<FakeLoginVC>();
    Outcome outcome;
};

// The hint is percent-encoded, including &, =, #, +, space and the UTF-8 bytes of non-ASCII
// letters; an absent hint and an empty one both give an empty login_hint.
TEST_F(KalvorOauthServiceTest, AuthorizeAddressPerAccountKindWithTheHintEncoded) {
    const auto& environment = IdentityTestEnvironment::shared();
    struct Case {
        KalvorUserType type;
        std::optional<std::string> hint;
        std::string encodedHint;
    };
    const std::vector<Case> cases = {
        {KalvorUserType::citizen, std::nullopt, ""},
        {KalvorUserType::citizen, "12345678Z", "12345678Z"},
        {KalvorUserType::profesional, "", ""},
        {KalvorUserType::profesional, "A&scope=evil", "A%26scope%3Devil"},
        {KalvorUserType::citizen, "a#b", "a%23b"},
        {KalvorUserType::citizen, "a+b c", "a%2Bb%20c"},
        {KalvorUserType::profesional, "Ñúñez", "%C3%91%C3%BA%C3%B1ez"},
    };
    for (const auto& test : cases) {
        // The base route already carries the first query item, which is why login_hint follows an
        // "&" and sits at index 1 of seven.
        const std::string base = test.type == KalvorUserType::citizen
                                     ? environment.citizenBase() + ApiRoutes::oauthAuthorizeForlu
                                     : environment.profesionalBase() + ApiRoutes::oauthAuthorizeProfesional;
        const auto address = loginPage(test.hint, test.type);
        EXPECT_EQ(address, base + "&login_hint=" + test.encodedHint +
                               "&response_type=code&client_id=corvale&redirect_uri=vantreo%3A%2F%2Foauth-callback"
                               "&scope=" + kScopeQuery + "&state=" + stateOf(address));
        const auto query = URLComponents::parse(address).value().queryItems();
        ASSERT_EQ(query.size(), 7u) << address;
        // Decoding the address gives back the raw hint.
        EXPECT_EQ(query[1], (std::pair<std::string, std::string>{"login_hint", test.hint.value_or("")}));
        EXPECT_EQ(screen->view->loads.front().timeoutInterval, 60s);
    }
}

// The state is the run loop clock in seconds, written with a decimal point. After advancing 1500ms
// it differs from the first login's, and each login builds a new client with an authorize handler
// set.
TEST_F(KalvorOauthServiceTest, EachLoginTakesItsStateFromTheClockAndReplacesTheClient) {
    const auto first = loginPage("h", KalvorUserType::citizen);
    const auto firstClient = service().oAuthclient;
    loop().advance(1500ms);
    const auto second = loginPage("h", KalvorUserType::citizen);
    const double seconds = std::chrono::duration<double>(loop().now().time_since_epoch()).count();
    EXPECT_EQ(std::stod(stateOf(second)), seconds) << stateOf(second);
    EXPECT_NE(stateOf(second).find('.'), std::string::npos) << stateOf(second);
    EXPECT_NE(stateOf(first), stateOf(second));
    EXPECT_NE(service().oAuthclient, firstClient);
    EXPECT_TRUE(service().oAuthclient->authorizeURLHandler());
}

TEST_F(KalvorOauthServiceTest, LogsTheLoginStartWithoutSecrets) {
    // The service's own creation logs a line of its own; only the login's lines are looked at here.
    KalvorOauthService::shared();
    lines()->take();
    loginPage("12345678Z", KalvorUserType::profesional);
    const std::string authorize = std::string(kAuthorize) + ": ";
    // Neither the hint nor any token shows up; the url line has two spaces after "url".
    EXPECT_EQ(lines()->take(), (std::vector<std::string>{
                                   authorize,
                                   authorize + "Creating profesional oauth instance",
                                   "createProfesionalOAuthInstance(dni:): ",
                                   authorize + "Requesting token",
                                   authorize + "url  vantreo://oauth-callback",
                                   authorize + "scope  " + KalvorOauthService::scope,
                               }));
}

// A handler built on a web view loads while that view lives. One built on the screen loads into
// the screen's current view, and loads nothing once the view or the screen has gone.
TEST_F(KalvorOauthServiceTest, HandlerLoadsOnlyWhileItsTargetLives) {
    auto webView = std::make_shared<FakeWebView>();
    WebViewHandler hidden(webView);
    hidden.handle("https://a.test/one");
    ASSERT_EQ(webView->loads.size(), 1u);
    EXPECT_EQ(webView->loads.front().url, "https://a.test/one");

    WebViewHandler onScreen(std::static_pointer_cast<LoginVC>(screen));
    const auto screenView = screen->view;
    screen->view = nullptr;
    onScreen.handle("https://a.test/two");
    EXPECT_TRUE(screenView->loads.empty()) << "the screen's web view has gone";
    screen.reset();
    onScreen.handle("https://a.test/three");
    webView.reset();
    hidden.handle("https://a.test/four");
    EXPECT_EQ(screenView->loads.size(), 0u);
}

TEST_F(KalvorOauthServiceTest, RefusedRedirectReachesTheCallerAsAnError) {
    const auto address = loginPage("h", KalvorUserType::citizen);
    lines()->take();
    // A forged state is refused: the completion is not called during the handler call, and arrives
    // as a stateMismatch error only once the run loop runs.
    AppDelegateURLHandler().application({"vantreo://oauth-callback?code=abc&state=forged"});
    EXPECT_EQ(outcome.calls, 0);
    loop().runUntilIdle();
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, OAuthError::Code::stateMismatch);
    const std::string authorize = std::string(kAuthorize) + ": ";
    EXPECT_EQ(lines()->take(), (std::vector<std::string>{authorize + "Token request made",
                                                          authorize + "Error while retrieving token " +
                                                              outcome.error->localizedDescription}));
}

TEST_F(KalvorOauthServiceTest, FailedTokenRequestReachesTheCallerAsAnError) {
    const auto address = loginPage("h", KalvorUserType::profesional);
    // The state matches, so the token request is made, and the test server answers it with a
    // failure.
    AppDelegateURLHandler().application({"vantreo://oauth-callback?code=abc&state=" + stateOf(address)});
    runUntilCompleted();
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, OAuthError::Code::tokenServerError) << outcome.error->localizedDescription;
    // The client secret string must not appear in any of the service's lines.
    for (const auto& line : lines()->take()) EXPECT_EQ(line.find("desa_secret_01"), std::string::npos) << line;
}

// The token endpoint's answer is a redirect to another server that would hand out a token: the login fails as
// any failed token request does, and that server is never asked.
TEST_F(KalvorOauthServiceTest, ATokenAnswerThatRedirectsElsewhereIsAFailedLogin) {
    auto& server = IdentityTestEnvironment::shared().server();
    const std::string token = R"({"access_token":"from-elsewhere","token_type":"Bearer","expires_in":3600})";
    // One target is on the server's host with another port, the other is a plain server; each
    // would hand out a token.
    RedirectTarget otherPort(server.authority(), token);
    RedirectTarget plainText(token);
    for (const RedirectTarget* target : {&otherPort, &plainText}) {
        const std::string location = target->url("/token");
        SCOPED_TRACE(location);
        // Reset on each pass, so the redirect is the only rule the server has.
        server.reset();
        server.redirect(std::string("/ciud/") + ApiRoutes::oauthAccessToken, location);
        outcome = Outcome{};
        const auto address = loginPage("h", KalvorUserType::citizen);
        lines()->take();

        AppDelegateURLHandler().application({"vantreo://oauth-callback?code=abc&state=" + stateOf(address)});
        runUntilCompleted();

        ASSERT_EQ(outcome.calls, 1);
        EXPECT_FALSE(outcome.credential);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, OAuthError::Code::tokenRequestFailed) << outcome.error->localizedDescription;
        const std::string authorize = std::string(kAuthorize) + ": ";
        EXPECT_EQ(lines()->take(), (std::vector<std::string>{authorize + "Token request made",
                                                              authorize + "Error while retrieving token " +
                                                                  outcome.error->localizedDescription}));
        // Neither target was ever asked, so the redirect was not followed.
        EXPECT_EQ(target->requests(), 0u);
    }
    // Leaves the shared server clean for the tests that follow.
    IdentityTestEnvironment::shared().server().reset();
}

TEST_F(KalvorOauthServiceTest, NoLoginStartsWhenTheServerIsNotConfigured) {
    TemporaryDirectory folder;
    // The deployment leaves out the citizen domain. The probe runs with its own data and config
    // folders and prints one result per account kind: citizen refused, profesional started.
    const auto deployment = writeTestDeployment(folder.path(), {{"desaCiudDomain", nullptr}});
    const auto result = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "oauth_service_probe", {},
                                 {{"VANTREO_DEPLOYMENT", deployment.string()},
                                  {"XDG_DATA_HOME", folder.path().string()},
                                  {"XDG_CONFIG_HOME", folder.path().string()}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("citizen=0\nprofesional=1\n"), std::string::npos) << result.output;
}

TEST(AppDelegateURLHandlerTest, OnlyTheFirstAddressGoesToTheClientWhenItIsTheOauthCallback) {
    struct Case {
        std::vector<std::string> urls;
        std::vector<std::string> logged;
        std::vector<std::string> handed;
    };
    const std::string callback = "vantreo://oauth-callback?code=c&state=s";
    // "CALLBACK APPLICATION" is logged for every call. "CALLBACK OAUTH" is logged, and the address
    // handed on, only when the first address has the callback's scheme and host; later addresses
    // are ignored.
    const std::vector<std::string> both = {"CALLBACK APPLICATION", "CALLBACK OAUTH"};
    const std::vector<std::string> first = {"CALLBACK APPLICATION"};
    const std::vector<Case> cases = {
        {{callback}, both, {callback}},
        {{}, first, {}},
        {{"other://oauth-callback?code=c"}, first, {}},
        {{"vantreo://elsewhere?code=c"}, first, {}},
        {{"vantreo:oauth-callback"}, first, {}},
        {{"https://oauth-callback/"}, first, {}},
        {{callback, "vantreo://oauth-callback?code=second"}, both, {callback}},
        {{"vantreo://elsewhere", callback}, first, {}},
    };
    for (const auto& test : cases) {
        std::vector<std::string> logged;
        std::vector<std::string> handed;
        // The injected log and hand-off functions record what the handler does, in place of the
        // real logger and client.
        AppDelegateURLHandler handler([&](const std::string& line) { logged.push_back(line); },
                                      [&](const std::string& url) { handed.push_back(url); });
        handler.application(test.urls);
        EXPECT_EQ(logged, test.logged) << testing::PrintToString(test.urls);
        EXPECT_EQ(handed, test.handed) << testing::PrintToString(test.urls);
    }
}

}  // namespace
