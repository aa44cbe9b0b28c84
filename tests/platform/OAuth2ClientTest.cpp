/*
 * Tests OAuth2Client's authorization-code login against a local HTTPS token endpoint, with a
 * ManualRunLoop as the main queue. A client builds the authorize address and hands it to an
 * OAuthURLHandler. It then accepts one redirect to the callback, checks its state and code, and
 * posts the code to the token endpoint from another thread. The completion is delivered on the
 * main queue, so tests drive the loop until it arrives. The fixture records each token request and
 * lets a test choose the endpoint's status and body; later tests use the opener found on PATH
 * instead of a handler.
 */
#include "platform/OAuth2Client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "support/LoopbackHttpsServer.h"
#include "platform/Base64.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "platform/URLComponents.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;

// Upper bound on every wait for another thread or process, so a broken run fails instead of
// hanging.
constexpr auto hangGuard = 60s;
constexpr const char* kCallback = "vantreo://oauth-callback";
constexpr const char* kState = "1718000000.25";

// Remembers each handed-over address.
class RecordingHandler : public OAuthURLHandler {
public:
    void handle(const std::string& url) override { urls.push_back(url); }
    std::vector<std::string> urls;
};

struct Outcome {
    int calls = 0;
    std::shared_ptr<const OAuthCredential> credential;
    std::optional<OAuthError> error;
    // The thread the completion ran on, compared with the test's own thread.
    std::thread::id thread;
};

struct TokenRequest {
    std::string authorization;
    std::string contentType;
    std::string body;
};

class OAuth2ClientTest : public testing::Test {
protected:
    void SetUp() override {
        RunLoop::setMain(&loop);
        // The route runs on a server thread, so it records the request and reads tokenStatus and
        // tokenAnswer under mutex; answerToken() writes them under the same lock.
        server.server().Post("/oauth/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            tokenRequests.push_back({request.get_header_value("Authorization"), request.get_header_value("Content-Type"),
                                     request.body});
            response.status = tokenStatus;
            response.set_content(tokenAnswer, "application/json");
        });
        server.start();
    }

    void TearDown() override { RunLoop::setMain(nullptr); }

    std::shared_ptr<OAuth2Client> makeClient(const std::string& authorizeURL = "https://authority.test/authorize",
                                             const std::string& clientId = "corvale",
                                             const std::string& secret = "s3cret") {
        auto client = OAuth2Client::make(clientId, secret, authorizeURL, server.url("/oauth/token"), "code");
        client->setAuthorizeURLHandler(handler);
        return client;
    }

    OAuth2Client::Completion recorder() {
        // Counts calls, so tests can check the completion ran exactly once, and keeps the last
        // credential and error.
        return [this](std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
            ++outcome.calls;
            outcome.credential = std::move(credential);
            outcome.error = std::move(error);
            outcome.thread = std::this_thread::get_id();
        };
    }

    // Runs the main queue until the completion has come, as the application's event loop would.
    void runUntilCompleted() {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        // The token request runs on another thread and posts the completion to the loop. The loop
        // is therefore polled until the completion has run or hangGuard has passed.
        while (outcome.calls == 0 && std::chrono::steady_clock::now() < deadline) {
            loop.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        // One more pass runs anything queued after the completion, so a second completion would
        // show up in outcome.calls.
        loop.runUntilIdle();
    }

    // A complete login up to the redirect with the given query.
    void redirectWith(const std::string& query) {
        client = makeClient();
        ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
        EXPECT_TRUE(client->handleRedirectURL(std::string(kCallback) + "?" + query));
        runUntilCompleted();
    }

    std::vector<TokenRequest> requests() {
        std::lock_guard lock(mutex);
        return tokenRequests;
    }

    void answerToken(int status, std::string body) {
        std::lock_guard lock(mutex);
        tokenStatus = status;
        tokenAnswer = std::move(body);
    }

    const RunLoop::Clock::time_point start = RunLoop::Clock::time_point(std::chrono::seconds(1'718'000'000));
    ManualRunLoop loop{start};
    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    // Sets SSL_CERT_FILE to the test authority's certificate, so TLS verification of the loopback
    // server can succeed.
    ScopedEnvironment environment{"SSL_CERT_FILE", authority.writeCertificateFile(folder / "ca.pem").string()};
    std::shared_ptr<RecordingHandler> handler = std::make_shared<RecordingHandler>();
    std::shared_ptr<OAuth2Client> client;
    Outcome outcome;
    std::mutex mutex;
    std::vector<TokenRequest> tokenRequests;
    int tokenStatus = 200;
    std::string tokenAnswer = R"({"access_token":"at-123","token_type":"Bearer","expires_in":3600})";
    LoopbackHttpsServer server{authority.issueServerCertificate(), 64};
};

TEST_F(OAuth2ClientTest, AuthorizationRequestKeepsTheAuthorizeAddressAndAddsEncodedParameters) {
    // In the expected query, the redirect address and scope are percent-encoded, with ':' as %3A
    // and '/' as %2F, while the '+' given in the scope is kept.
    const std::string parameters =
        "response_type=code&client_id=corvale&redirect_uri=vantreo%3A%2F%2Foauth-callback"
        "&scope=urn%3Aa%3Ab+urn%3Ac&state=1718000000.25";
    struct Case {
        std::string authorizeURL;
        std::string expected;
    };
    // The built address keeps any existing query verbatim and adds the parameters after it. It
    // adds '&' only when needed, never a second '?', and moves a fragment after the query.
    const std::vector<Case> cases = {
        {"https://a.test/authorize", "https://a.test/authorize?" + parameters},
        {"https://a.test/authorize?", "https://a.test/authorize?" + parameters},
        {"https://a.test/authorize?acr_values=urn%3Ax%7Cy&login_hint=A%26B",
         "https://a.test/authorize?acr_values=urn%3Ax%7Cy&login_hint=A%26B&" + parameters},
        {"https://a.test/authorize?acr_values=x&", "https://a.test/authorize?acr_values=x&" + parameters},
        {"https://a.test/authorize#top", "https://a.test/authorize?" + parameters + "#top"},
    };
    for (const auto& test : cases) {
        const auto built = makeClient(test.authorizeURL)->authorizationRequestURL(kCallback, "urn:a:b+urn:c", kState);
        EXPECT_EQ(built, test.expected) << test.authorizeURL;
    }
}

TEST_F(OAuth2ClientTest, ParametersReadBackAsTheValuesGiven) {
    // The state holds '&', '=', a space, '#', '+' and a non-ASCII letter, each of which must
    // survive encoding and parsing back.
    const std::string state = "a&b=c #d+é";
    const auto built = makeClient("https://a.test/authorize?login_hint=x%26y")
                           ->authorizationRequestURL("vantreo://oauth-callback?x=1&y=2", "one two+three", state);
    const auto parsed = URLComponents::parse(built);
    ASSERT_TRUE(parsed);
    // The existing login_hint decodes to "x&y", the redirect address keeps its own query, and the
    // '+' in the scope reads back as a space.
    const URLComponents::QueryItems expected = {{"login_hint", "x&y"},
                                                {"response_type", "code"},
                                                {"client_id", "corvale"},
                                                {"redirect_uri", "vantreo://oauth-callback?x=1&y=2"},
                                                {"scope", "one two three"},
                                                {"state", state}};
    EXPECT_EQ(parsed->queryItems(), expected);
    EXPECT_FALSE(parsed->fragment);
}

TEST_F(OAuth2ClientTest, HandlerGetsTheFullAddressOnceWhileAuthorizing) {
    client = makeClient();
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    EXPECT_EQ(handler->urls, std::vector<std::string>{client->authorizationRequestURL(kCallback, "openid", kState)});
    // A second authorize() on the same client is refused and does not reach the handler.
    EXPECT_FALSE(client->authorize(kCallback, "openid", kState, recorder())) << "one authorization per client";
    EXPECT_EQ(handler->urls.size(), 1u);
    // A callback that is not an address is refused at once, and neither refusal calls the
    // completion.
    EXPECT_FALSE(makeClient()->authorize("not an address", "openid", kState, recorder()));
    loop.runUntilIdle();
    EXPECT_EQ(outcome.calls, 0);
}

TEST_F(OAuth2ClientTest, CodeIsExchangedWithBasicClientAuthenticationAndAFormBody) {
    // The client id and secret hold characters that form encoding changes. This checks that they
    // are encoded before Basic authentication joins them with ':'.
    client = makeClient("https://authority.test/authorize", "corvale:app", "se cret&+%");
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    ASSERT_TRUE(client->handleRedirectURL(std::string(kCallback) + "?code=c%2Fd%2Be&state=1718000000.25"));
    runUntilCompleted();

    const auto received = requests();
    ASSERT_EQ(received.size(), 1u);
    const auto& request = received.front();
    ASSERT_EQ(request.authorization.rfind("Basic ", 0), 0u) << request.authorization;
    const auto decoded = base64Decode(request.authorization.substr(6));
    ASSERT_TRUE(decoded);
    // ':' becomes %3A, the space becomes '+', '&' becomes %26, '+' becomes %2B and '%' becomes
    // %25; only the joining ':' stays bare.
    EXPECT_EQ(stringFromData(*decoded), "corvale%3Aapp:se+cret%26%2B%25");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    // The code arrives as c%2Fd%2Be and is sent encoded the same way, with the callback as
    // redirect_uri.
    EXPECT_EQ(request.body, "grant_type=authorization_code&code=c%2Fd%2Be&redirect_uri=vantreo%3A%2F%2Foauth-callback");

    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.credential) << outcome.error->localizedDescription;
    EXPECT_EQ(outcome.credential->accessToken, "at-123");
    // The clock has not moved, so expires_in 3600 gives start + 3600 s.
    EXPECT_EQ(outcome.credential->expiresAt, start + 3600s);
    // The credential's description must not contain the access token.
    EXPECT_EQ(outcome.credential->description().find("at-123"), std::string::npos);
}

TEST_F(OAuth2ClientTest, CompletionRunsOnceOnTheMainQueue) {
    client = makeClient();
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    ASSERT_TRUE(client->handleRedirectURL(std::string(kCallback) + "?code=abc&state=" + kState));
    // While the first exchange is under way, a second redirect is refused.
    EXPECT_FALSE(client->handleRedirectURL(std::string(kCallback) + "?code=abc&state=" + kState));
    // The answer is taken while the clock moves on: the expiry counts from when it is read on the main queue.
    while (requests().empty()) std::this_thread::sleep_for(1ms);
    // Waiting until the server has seen the request and then advancing 10 s means the answer is
    // read at start + 10 s, so the expiry is start + 3610 s.
    loop.advance(10s);
    runUntilCompleted();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    ASSERT_TRUE(outcome.credential);
    EXPECT_FALSE(outcome.credential->isTokenExpired());
    loop.advance(3600s);
    // Another 3600 s puts the clock at start + 3610 s, equal to the expiry, and the token then
    // counts as expired.
    EXPECT_TRUE(outcome.credential->isTokenExpired());
    // After the completion, the client accepts no more redirects and makes no second token
    // request.
    EXPECT_FALSE(client->handleRedirectURL(std::string(kCallback) + "?code=abc&state=" + kState));
    loop.runUntilIdle();
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(OAuth2ClientTest, BadRedirectsFailWithoutATokenRequest) {
    struct Case {
        std::string url;
        OAuthError::Code code;
    };
    // The state must be present and match exactly, and an empty code counts as missing. An error
    // parameter means denial. The scheme and host must match the callback, and user info before
    // '@' leaves a different host.
    const std::vector<Case> cases = {
        {"vantreo://oauth-callback?code=abc&state=1718000000.26", OAuthError::Code::stateMismatch},
        {"vantreo://oauth-callback?code=abc", OAuthError::Code::stateMismatch},
        {"vantreo://oauth-callback?state=1718000000.25", OAuthError::Code::missingCode},
        {"vantreo://oauth-callback?code=&state=1718000000.25", OAuthError::Code::missingCode},
        {"vantreo://oauth-callback?error=access_denied&error_description=no+way&state=1718000000.25",
         OAuthError::Code::authorizationDenied},
        {"vantreo://elsewhere?code=abc&state=1718000000.25", OAuthError::Code::callbackMismatch},
        {"other://oauth-callback?code=abc&state=1718000000.25", OAuthError::Code::callbackMismatch},
        {"vantreo://evil@oauth-callback.test?code=abc&state=1718000000.25", OAuthError::Code::callbackMismatch},
        {"garbage", OAuthError::Code::callbackMismatch},
    };
    for (const auto& test : cases) {
        outcome = {};
        client = makeClient();
        ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
        // handleRedirectURL() returns true for each of these because the client was waiting for a
        // redirect; the failure comes only through the completion.
        EXPECT_TRUE(client->handleRedirectURL(test.url));
        EXPECT_EQ(outcome.calls, 0) << "never inside the call";
        loop.runUntilIdle();
        ASSERT_EQ(outcome.calls, 1) << test.url;
        EXPECT_FALSE(outcome.credential) << test.url;
        ASSERT_TRUE(outcome.error) << test.url;
        EXPECT_EQ(outcome.error->code, test.code) << test.url << ": " << outcome.error->localizedDescription;
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(OAuth2ClientTest, DeniedAuthorizationNamesTheServersError) {
    redirectWith("error=access_denied&error_description=User+cancelled&state=1718000000.25");
    ASSERT_TRUE(outcome.error);
    // The server's error code and description are quoted together, with the '+' of the query
    // decoded to a space.
    EXPECT_NE(outcome.error->localizedDescription.find("\"access_denied\" (User cancelled)"), std::string::npos)
        << outcome.error->localizedDescription;
}

TEST_F(OAuth2ClientTest, UnusableTokenAnswersFail) {
    struct Case {
        int status;
        std::string body;
        OAuthError::Code code;
        std::string inDescription;
    };
    // Non-200 statuses are token server errors that quote the server's error fields. A 200 answer
    // fails when the body is not a JSON object, when access_token is missing or empty, or when
    // expires_in is non-numeric text, negative, or out of range as text. Nesting past the JSON
    // depth bound is reported as not an object.
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant","error_description":"code used"})", OAuthError::Code::tokenServerError,
         "HTTP status 400: \"invalid_grant\" (code used)"},
        {500, "<html>oops</html>", OAuthError::Code::tokenServerError, "HTTP status 500"},
        {200, "{not json", OAuthError::Code::invalidTokenAnswer, "not a JSON object"},
        {200, R"(["at-123"])", OAuthError::Code::invalidTokenAnswer, "not a JSON object"},
        {200, R"({"token_type":"Bearer"})", OAuthError::Code::invalidTokenAnswer, "access_token"},
        {200, R"({"access_token":""})", OAuthError::Code::invalidTokenAnswer, "access_token"},
        {200, R"({"access_token":"at-123","expires_in":"soon"})", OAuthError::Code::invalidTokenAnswer, "expires_in"},
        {200, R"({"access_token":"at-123","expires_in":-5})", OAuthError::Code::invalidTokenAnswer, "expires_in"},
        {200, R"({"access_token":"at-123","expires_in":"-5"})", OAuthError::Code::invalidTokenAnswer, "expires_in"},
        {200, R"({"access_token":"at-123","expires_in":"1e999"})", OAuthError::Code::invalidTokenAnswer, "expires_in"},
        {200, R"({"access_token":"at-123","nested":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
         OAuthError::Code::invalidTokenAnswer, "not a JSON object"},
    };
    for (const auto& test : cases) {
        outcome = {};
        answerToken(test.status, test.body);
        redirectWith(std::string("code=abc&state=") + kState);
        ASSERT_EQ(outcome.calls, 1) << test.body;
        EXPECT_FALSE(outcome.credential) << test.body;
        ASSERT_TRUE(outcome.error) << test.body;
        EXPECT_EQ(outcome.error->code, test.code) << test.body;
        EXPECT_NE(outcome.error->localizedDescription.find(test.inDescription), std::string::npos)
            << outcome.error->localizedDescription;
        // No error description may contain the token, even when the body held one.
        EXPECT_EQ(outcome.error->localizedDescription.find("at-123"), std::string::npos);
    }
}

TEST_F(OAuth2ClientTest, TokenAnswerWithoutOrWithTextExpiry) {
    struct Case {
        std::string body;
        std::optional<RunLoop::Clock::time_point> expiresAt;
    };
    // A missing or null expires_in gives no expiry, which never counts as expired, and a numeric
    // string is read as seconds.
    const std::vector<Case> cases = {
        {R"({"access_token":"at-1"})", std::nullopt},
        {R"({"access_token":"at-1","expires_in":"120"})", start + 120s},
        {R"({"access_token":"at-1","expires_in":null,"refresh_token":"rt"})", std::nullopt},
    };
    for (const auto& test : cases) {
        outcome = {};
        answerToken(200, test.body);
        redirectWith(std::string("code=abc&state=") + kState);
        ASSERT_TRUE(outcome.credential) << test.body;
        EXPECT_EQ(outcome.credential->expiresAt, test.expiresAt) << test.body;
        EXPECT_FALSE(outcome.credential->isTokenExpired());
    }
}

// A lifetime no clock can add to "now" is taken as a century, written as a number or as text.
TEST_F(OAuth2ClientTest, AHugeExpiryIsClampedToACentury) {
    // 24 × 366 × 100 hours is 3162240000 s, so "3162240000" equals the century exactly and
    // "3162239999" is one second under it.
    const auto century = std::chrono::hours(24 * 366 * 100);
    struct Case {
        std::string expiresIn;
        RunLoop::Clock::time_point expiresAt;
    };
    // Larger values, written as numbers or as text, are clamped to the century. A fractional
    // lifetime is cut to whole seconds, so 3600.9 gives 3600 s.
    const std::vector<Case> cases = {
        {"1e300", start + century},
        {"9223372036854775807", start + century},
        {"18446744073709551615", start + century},
        {"\"9223372036854775807\"", start + century},
        {"\"1e300\"", start + century},
        {"3162240000", start + century},
        {"3162239999", start + century - 1s},
        {"3600.9", start + 3600s},
    };
    for (const auto& test : cases) {
        outcome = {};
        answerToken(200, R"({"access_token":"at-1","expires_in":)" + test.expiresIn + "}");
        redirectWith(std::string("code=abc&state=") + kState);
        ASSERT_TRUE(outcome.credential) << test.expiresIn;
        EXPECT_EQ(outcome.credential->expiresAt, test.expiresAt) << test.expiresIn;
    }
}

TEST_F(OAuth2ClientTest, UnreachableTokenEndpointFails) {
    // Nothing in the test listens on port 1 of the loopback address, so the exchange is expected
    // to fail with tokenRequestFailed.
    client = OAuth2Client::make("corvale", "s3cret", "https://a.test/authorize", "https://127.0.0.1:1/token", "code");
    client->setAuthorizeURLHandler(handler);
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    ASSERT_TRUE(client->handleRedirectURL(std::string(kCallback) + "?code=abc&state=" + kState));
    runUntilCompleted();
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, OAuthError::Code::tokenRequestFailed);
}

// Without a handler the desktop's opener gets the address as its one argument; the stand-in opener
// writes its arguments, one a line, to the file the test names.
class DefaultOpenerTest : public OAuth2ClientTest {
protected:
    void installOpener() {
        const auto opener = folder / "bin" / "xdg-open";
        std::filesystem::create_directories(opener.parent_path());
        // The script writes its argument count, then each argument on its own line, to a temporary
        // file and renames it, so openerOutput() never reads a half-written file.
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$OPENER_OUT.part\"\n"
                                 "mv \"$OPENER_OUT.part\" \"$OPENER_OUT\"\n";
        // owner_all makes the script executable.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    }

    std::string openerOutput() {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard;
        // The opener runs as a separate process, so its output file is polled for until hangGuard
        // passes.
        while (!std::filesystem::exists(output) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        std::ifstream stream(output);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::filesystem::path output = folder / "opened.txt";
    ScopedEnvironment openerEnvironment;
};

TEST_F(DefaultOpenerTest, OpensTheAddressWithTheDesktopOpener) {
    installOpener();
    // Putting the script's folder first in PATH makes it the opener that gets found.
    openerEnvironment.set("PATH", (folder / "bin").string() + ":" + std::getenv("PATH"));
    openerEnvironment.set("OPENER_OUT", output.string());
    // The authorize address holds shell characters, yet the output must show exactly one argument
    // equal to the full request address, unchanged.
    client = OAuth2Client::make("corvale", "s3cret", "https://a.test/authorize?hint=$(touch%20x);'", server.url("/oauth/token"),
                                "code");
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    EXPECT_EQ(openerOutput(), "1\n" + client->authorizationRequestURL(kCallback, "openid", kState) + "\n");
    loop.runUntilIdle();
    // Opening the address does not call the completion.
    EXPECT_EQ(outcome.calls, 0);
}

TEST_F(DefaultOpenerTest, MissingOpenerFailsTheAuthorization) {
    std::filesystem::create_directories(folder / "empty");
    // PATH names only an empty folder, so no opener can be found and the completion reports
    // openerFailed on the main queue.
    openerEnvironment.set("PATH", (folder / "empty").string());
    client = OAuth2Client::make("corvale", "s3cret", "https://a.test/authorize", server.url("/oauth/token"), "code");
    ASSERT_TRUE(client->authorize(kCallback, "openid", kState, recorder()));
    loop.runUntilIdle();
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, OAuthError::Code::openerFailed);
    // After that failure the client no longer accepts a redirect.
    EXPECT_FALSE(client->handleRedirectURL(std::string(kCallback) + "?code=abc&state=" + kState));
}

}  // namespace
