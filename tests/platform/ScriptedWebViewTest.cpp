/*
 * Drives a ScriptedWebView through an authorization-code login against a FakeAuthorityServer over
 * TLS, using a manual run loop so that queued work happens only when the test calls run(). The
 * fixture installs that loop as the main one and trusts the server's CA through SSL_CERT_FILE. It
 * also records every URL handed off to the callback and every page that finishes loading. The
 * tests check the recorded hops, the cookie kept in the shared CookieJar, reuse of that cookie by
 * a second view and removal of website data. They also cover expired and refused logins, and a
 * view destroyed before its queued load runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

#include "platform/Base64.h"
#include "platform/ManualRunLoop.h"
#include "support/FakeAuthorityServer.h"
#include "support/FormEncoding.h"
#include "support/ScopedEnvironment.h"
#include "support/ScriptedWebView.h"

namespace {

// The redirect URI of the login. The view hands it off through the hand-off callback instead of
// loading it, so its hop has no method and status 0.
const std::string kCallback = "vantreo://oauth-callback";
const std::string kState = "1718031234.567891";

// Returns the first value of the named query parameter after formDecode, or nullopt when the
// address has no '?' or lacks that name.
std::optional<std::string> queryValue(const std::string& address, const std::string& name) {
    const auto question = address.find('?');
    if (question == std::string::npos) return std::nullopt;
    for (const auto& [key, value] : formDecode(std::string_view(address).substr(question + 1)))
        if (key == name) return value;
    return std::nullopt;
}

class ScriptedWebViewTest : public ::testing::Test {
protected:
    // The loop must be the main one before any load queues work. The destructor clears it so no
    // later test is left with a pointer to a destroyed loop.
    ScriptedWebViewTest() {
        RunLoop::setMain(&loop);
        watch(view, handedOff, finished);
    }
    ~ScriptedWebViewTest() override { RunLoop::setMain(nullptr); }

    // The lambdas capture the vectors by reference, so the vectors must outlive the view. A
    // finished page is recorded as the view's URL, or as an empty string when it has none.
    static void watch(ScriptedWebView& webView, std::vector<std::string>& handOffs, std::vector<std::string>& pages) {
        webView.setHandOff([&handOffs](const std::string& url) { handOffs.push_back(url); });
        webView.setNavigationFinished([&pages](WebView& shown) { pages.push_back(shown.url().value_or("")); });
    }

    std::string authorizeUrl() const {
        return server.baseUrl() +
               "trustedx-authserver/oauth/"
               "kalvor?acr_values=urn:kalvor:authentication:flow:tesk_otp&login_hint=12345678Z"
               "&response_type=code&client_id=corvale&redirect_uri=" +
               percentEncode(kCallback) + "&scope=urn:kalvor:identity:global&state=" + kState;
    }

    void run() { loop.runUntilIdle(); }

    // Completes a first login by loading the authorize page and submitting its form unchanged,
    // then requires exactly one hand-off. A failed ASSERT here returns only from this helper, not
    // from the calling test.
    void logIn() {
        view.load({authorizeUrl()});
        run();
        ASSERT_TRUE(view.submitForm({}));
        run();
        ASSERT_EQ(handedOff.size(), 1u);
    }

    // Redeems a code at the token endpoint with Basic client credentials and the same redirect
    // URI, verifying the server against its CA file. It gives -1 when no response arrives.
    int exchangeStatus(const std::string& code) {
        httplib::SSLClient client("127.0.0.1", server.port());
        client.set_ca_cert_path(server.caFile().c_str());
        client.enable_server_certificate_verification(true);
        const httplib::Headers basic{
            {"Authorization", "Basic " + base64Encode(dataFromString("corvale:kalvor_test_01"))}};
        const auto answer =
            client.Post(FakeAuthorityServer::kTokenPath, basic,
                        formEncode({{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", kCallback}}),
                        "application/x-www-form-urlencoded");
        return answer ? answer->status : -1;
    }

    // Members are built in declaration order. The server must exist before the environment
    // override reads its CA file, and the jar must exist before the view that shares it.
    FakeAuthorityServer server;
    ScopedEnvironment trust{"SSL_CERT_FILE", server.caFile().string()};
    ManualRunLoop loop;
    std::shared_ptr<CookieJar> jar = std::make_shared<CookieJar>();
    ScriptedWebView view{jar};
    std::vector<std::string> handedOff;
    std::vector<std::string> finished;
};

// Method and status must match exactly, but the URL only by prefix, so that a hop whose query
// carries a generated code can still be matched.
void expectHops(const std::vector<ScriptedWebView::Hop>& hops, const std::vector<ScriptedWebView::Hop>& expected) {
    ASSERT_EQ(hops.size(), expected.size());
    for (std::size_t i = 0; i < hops.size(); ++i) {
        EXPECT_EQ(hops[i].method, expected[i].method) << "hop " << i;
        EXPECT_TRUE(hops[i].url.starts_with(expected[i].url)) << "hop " << i << ": " << hops[i].url;
        EXPECT_EQ(hops[i].statusCode, expected[i].statusCode) << "hop " << i;
    }
}

// load only queues the request: no hop exists until run() drains the loop.
TEST_F(ScriptedWebViewTest, WholeLoginGoesHopByHopToTheApplicationsCallback) {
    view.load({authorizeUrl()});
    EXPECT_TRUE(view.hops().empty());
    run();

    EXPECT_EQ(finished, std::vector<std::string>{authorizeUrl()});
    EXPECT_EQ(view.statusCode(), 200);
    EXPECT_NE(view.content().find("<span id=\"login_hint\">12345678Z</span>"), std::string::npos);

    ASSERT_TRUE(view.submitForm({}));
    run();

    ASSERT_EQ(handedOff.size(), 1u);
    EXPECT_TRUE(handedOff[0].starts_with(kCallback + "?code=")) << handedOff[0];
    EXPECT_EQ(queryValue(handedOff[0], "state"), kState);
    // The callback hop has an empty method and status 0 because it was handed off, not fetched.
    // The view therefore keeps the authorize page as its URL and reports no second finished page.
    expectHops(view.hops(), {{"GET", authorizeUrl(), 200},
                             {"POST", server.baseUrl() + "trustedx-authserver/kalvor/authentication", 302},
                             {"", kCallback + "?code=", 0}});
    EXPECT_EQ(finished.size(), 1u);
    EXPECT_EQ(view.url(), authorizeUrl());
    // The handed-off code must be redeemable at the token endpoint, which shows the login produced
    // a real grant.
    EXPECT_EQ(exchangeStatus(queryValue(handedOff[0], "code").value_or("")), 200);
}

TEST_F(ScriptedWebViewTest, KeepsTheSessionCookieOfTheLoginInItsStore) {
    logIn();
    std::optional<std::vector<HTTPCookie>> cookies;
    // getAllCookies answers through the run loop, so the result stays empty until run().
    view.getAllCookies([&cookies](std::vector<HTTPCookie> all) { cookies = std::move(all); });
    EXPECT_FALSE(cookies.has_value());
    run();

    ASSERT_TRUE(cookies);
    ASSERT_EQ(cookies->size(), 1u);
    EXPECT_EQ(cookies->at(0).name, FakeAuthorityServer::kSessionCookie);
    EXPECT_EQ(cookies->at(0).domain, "127.0.0.1");
    EXPECT_EQ(cookies->at(0).path, "/");
    EXPECT_TRUE(cookies->at(0).isSecure);
    EXPECT_TRUE(cookies->at(0).isHTTPOnly);
}

TEST_F(ScriptedWebViewTest, ASecondAuthorizeWithTheKeptCookieGoesStraightBack) {
    logIn();
    // A second view sharing the jar sends the session cookie, so authorize answers 302 straight to
    // the callback. The view gets a fresh code, no finished page and no URL.
    ScriptedWebView hidden{jar};
    std::vector<std::string> hiddenHandOffs;
    std::vector<std::string> hiddenPages;
    watch(hidden, hiddenHandOffs, hiddenPages);

    hidden.load({authorizeUrl()});
    run();

    ASSERT_EQ(hiddenHandOffs.size(), 1u);
    EXPECT_TRUE(hiddenHandOffs[0].starts_with(kCallback + "?code=")) << hiddenHandOffs[0];
    EXPECT_EQ(queryValue(hiddenHandOffs[0], "state"), kState);
    EXPECT_NE(queryValue(hiddenHandOffs[0], "code"), queryValue(handedOff[0], "code"));
    expectHops(hidden.hops(), {{"GET", authorizeUrl(), 302}, {"", kCallback + "?code=", 0}});
    EXPECT_TRUE(hiddenPages.empty());
    EXPECT_FALSE(hidden.url().has_value());
}

TEST_F(ScriptedWebViewTest, RemovingTheCookiesForgetsTheSession) {
    logIn();
    int removals = 0;
    // Removing only session storage leaves the cookie. The later cookie removal is deferred as
    // well, so the jar still holds the cookie until run().
    view.removeWebsiteData({WebView::WebsiteDataType::sessionStorage}, [&removals] { ++removals; });
    run();
    EXPECT_EQ(jar->all().size(), 1u);

    view.removeWebsiteData({WebView::WebsiteDataType::cookies, WebView::WebsiteDataType::sessionStorage},
                           [&removals] { ++removals; });
    EXPECT_EQ(jar->all().size(), 1u);
    run();

    EXPECT_EQ(removals, 2);
    EXPECT_TRUE(jar->all().empty());
    // Without the cookie, authorize shows the login page again with status 200 and no new hand-off
    // happens.
    view.load({authorizeUrl()});
    run();
    EXPECT_EQ(handedOff.size(), 1u);
    EXPECT_EQ(finished.back(), authorizeUrl());
    EXPECT_EQ(view.statusCode(), 200);
}

TEST_F(ScriptedWebViewTest, ExpiredSessionLandsOnThePageOfTheLoginPath) {
    logIn();
    // With the session expired, the kept cookie no longer skips the login: authorize redirects to
    // the login path, which loads as a page. Only hops after the first login are compared below.
    server.setSessionExpired(true);
    const std::size_t loginHops = view.hops().size();

    view.load({authorizeUrl()});
    run();

    EXPECT_EQ(handedOff.size(), 1u);
    ASSERT_FALSE(finished.empty());
    EXPECT_NE(finished.back().find("kalvor/authentication"), std::string::npos) << finished.back();
    EXPECT_EQ(view.url(), finished.back());
    expectHops(
        {view.hops().begin() + static_cast<std::ptrdiff_t>(loginHops), view.hops().end()},
        {{"GET", authorizeUrl(), 302}, {"GET", server.baseUrl() + "trustedx-authserver/kalvor/authentication?", 200}});

    // Submitting that page logs in again and hands off a second time.
    ASSERT_TRUE(view.submitForm({}));
    run();
    EXPECT_EQ(handedOff.size(), 2u);
}

TEST_F(ScriptedWebViewTest, RefusedLoginStaysOnTheLoginPageWithoutCookieOrHandOff) {
    view.load({authorizeUrl()});
    run();

    // The server refuses this username and answers the form post with 401, so no cookie is stored
    // and nothing is handed off.
    ASSERT_TRUE(view.submitForm({{"username", "87654321X"}}));
    run();

    EXPECT_EQ(view.statusCode(), 401);
    EXPECT_EQ(finished.back(), server.baseUrl() + "trustedx-authserver/kalvor/authentication");
    EXPECT_TRUE(handedOff.empty());
    EXPECT_TRUE(jar->all().empty());
}

TEST_F(ScriptedWebViewTest, AViewGoneBeforeItsQueuedLoadRunsSendsNothing) {
    // Destroying the view before run() must drop its queued load, so the server records no request
    // at all.
    auto gone = std::make_unique<ScriptedWebView>(jar);
    gone->load({authorizeUrl()});
    gone.reset();

    run();

    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
