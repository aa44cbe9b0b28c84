#include "platform/ErrorTracking.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "support/LoopbackHttpsServer.h"
#include "RequestGate.h"
#include "platform/Bundle.h"
#include "platform/ErrorTrackingDsn.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto hangGuard = 30s;
const std::string publicKey = "0123abcdkey";

struct ReceivedEnvelope {
    std::string path;
    std::string contentType;
    std::string auth;
    std::string body;
};

struct ParsedEnvelope {
    json header;
    json itemHeader;
    std::string payload;
    std::string afterItemHeader;
};

ParsedEnvelope parseEnvelope(const std::string& body) {
    const auto first = body.find('\n');
    const auto second = body.find('\n', first + 1);
    ParsedEnvelope parsed;
    parsed.header = json::parse(body.substr(0, first));
    parsed.itemHeader = json::parse(body.substr(first + 1, second - first - 1));
    parsed.afterItemHeader = body.substr(second + 1);
    parsed.payload = parsed.afterItemHeader.substr(0, parsed.itemHeader.value("length", std::size_t{0}));
    return parsed;
}

bool isEventId(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The error-tracking client is one per process: each test starts it again with its own address.
class ErrorTrackingTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.server().Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& request, httplib::Response&) {
            if (holdRequests) gate.waitOpen();
            std::lock_guard lock(mutex);
            received.push_back({request.path, request.get_header_value("Content-Type"),
                                request.get_header_value("X-Sentry-Auth"), request.body});
        });
    }

    std::string dsn() const { return "https://" + publicKey + "@127.0.0.1:" + std::to_string(server.port()) + "/42"; }

    std::vector<ReceivedEnvelope> envelopes() {
        std::lock_guard lock(mutex);
        return received;
    }

    void TearDown() override { gate.open(); }

    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    ScopedEnvironment environment{"SSL_CERT_FILE", authority.writeCertificateFile(folder / "ca.pem").string()};
    // What the handler uses is declared before the server, so that it outlives the server's threads.
    RequestGate gate;
    bool holdRequests = false;
    std::mutex mutex;
    std::vector<ReceivedEnvelope> received;
    LoopbackHttpsServer server{authority.issueServerCertificate(), 64};
};

struct CaptureCase {
    std::string name;
    std::function<void()> capture;
    std::string level;
    json::json_pointer field;
    std::string expected;
};

TEST_F(ErrorTrackingTest, CapturedEventArrivesAsEnvelopeWithEarlierBreadcrumbs) {
    const std::vector<CaptureCase> cases = {
        {"message", [] { ErrorTracking::shared().captureMessage("descarga terminada"); }, "info",
         json::json_pointer("/message/formatted"), "descarga terminada"},
        {"error type", [] { ErrorTracking::shared().captureError("TKErrorDomain", -9, "sin firma"); }, "error",
         json::json_pointer("/exception/values/0/type"), "TKErrorDomain"},
        {"error value", [] { ErrorTracking::shared().captureError("TKErrorDomain", -9, "sin firma"); }, "error",
         json::json_pointer("/exception/values/0/value"), "sin firma (-9)"},
    };
    server.start();
    const Bundle& bundle = Bundle::main();
    const std::string release =
        *bundle.string("CFBundleIdentifier") + "@" + *bundle.string("CFBundleShortVersionString");

    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        ErrorTracking::shared().addBreadcrumb(BreadcrumbLevel::warning, "LoginView.swift", "before start " + c.name);
        ErrorTracking::shared().start(dsn(), false, "desarrollo");
        ErrorTracking::shared().addBreadcrumb(BreadcrumbLevel::info, "MainView.swift", "after start " + c.name);

        c.capture();

        ASSERT_TRUE(ErrorTracking::shared().flush(hangGuard));
        const auto arrived = envelopes();
        ASSERT_EQ(arrived.size(), 1u);
        EXPECT_EQ(arrived[0].path, "/api/42/envelope/");
        EXPECT_EQ(arrived[0].contentType, "application/x-sentry-envelope");
        EXPECT_EQ(arrived[0].auth, "Sentry sentry_version=7, sentry_key=" + publicKey + ", sentry_client=vantreo/1.0");

        const ParsedEnvelope envelope = parseEnvelope(arrived[0].body);
        EXPECT_EQ(envelope.header["dsn"], dsn());
        EXPECT_TRUE(envelope.header.contains("sent_at"));
        EXPECT_EQ(envelope.itemHeader["type"], "event");
        EXPECT_EQ(envelope.afterItemHeader, envelope.payload + "\n");
        const json event = json::parse(envelope.payload);
        EXPECT_EQ(envelope.header["event_id"], event["event_id"]);
        EXPECT_TRUE(isEventId(event["event_id"].get<std::string>()));
        EXPECT_EQ(event["level"], c.level);
        EXPECT_EQ(event[c.field], c.expected);
        EXPECT_EQ(event["platform"], "native");
        EXPECT_EQ(event["environment"], "desarrollo");
        EXPECT_EQ(event["release"], release);
        EXPECT_TRUE(event.contains("timestamp"));

        const json& crumbs = event["breadcrumbs"]["values"];
        ASSERT_GE(crumbs.size(), 2u);
        const json& beforeStart = crumbs[crumbs.size() - 2];
        EXPECT_EQ(beforeStart["message"], "before start " + c.name);
        EXPECT_EQ(beforeStart["category"], "LoginView.swift");
        EXPECT_EQ(beforeStart["level"], "warning");
        EXPECT_TRUE(beforeStart.contains("timestamp"));
        EXPECT_EQ(crumbs.back()["message"], "after start " + c.name);
    }
}

TEST_F(ErrorTrackingTest, OnlyTheLastHundredBreadcrumbsAreKept) {
    server.start();
    for (int i = 0; i < 150; ++i)
        ErrorTracking::shared().addBreadcrumb(BreadcrumbLevel::debug, "Ring", "crumb " + std::to_string(i));
    ErrorTracking::shared().start(dsn(), false, "production");

    ErrorTracking::shared().captureMessage("ring");

    ASSERT_TRUE(ErrorTracking::shared().flush(hangGuard));
    ASSERT_EQ(envelopes().size(), 1u);
    const json crumbs = json::parse(parseEnvelope(envelopes()[0].body).payload)["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "crumb 50");
    EXPECT_EQ(crumbs.back()["message"], "crumb 149");
}

TEST_F(ErrorTrackingTest, InvalidAddressSendsNothing) {
    server.start();
    const std::string port = std::to_string(server.port());
    for (const std::string& invalid :
         {std::string(), std::string("not a dsn"), "http://" + publicKey + "@127.0.0.1:" + port + "/42",
          "https://127.0.0.1:" + port + "/42", "https://" + publicKey + "@127.0.0.1:" + port + "/",
          "https://" + publicKey + "@127.0.0.1:" + port + "/42?x=1", "https://ab\r\ncd@127.0.0.1:" + port + "/42"}) {
        SCOPED_TRACE(invalid);
        ErrorTracking::shared().start(invalid, true, "desarrollo");
        ErrorTracking::shared().captureMessage("never sent");
        ErrorTracking::shared().captureError("Domain", 1, "never sent");
        EXPECT_TRUE(ErrorTracking::shared().flush(hangGuard));
    }
    EXPECT_TRUE(envelopes().empty());
}

// The server holds the first request until the test ends it: a caller that waited for the send would
// still be inside captureMessage() then.
TEST_F(ErrorTrackingTest, CallerIsNotBlockedAndOldestEventsGiveWayWhenTheQueueIsFull) {
    holdRequests = true;
    server.start();
    ErrorTracking::shared().start(dsn(), false, "desarrollo");

    for (int i = 0; i < 150; ++i) ErrorTracking::shared().captureMessage("event " + std::to_string(i));
    EXPECT_TRUE(envelopes().empty());
    EXPECT_FALSE(ErrorTracking::shared().flush(0ms));
    gate.open();

    ASSERT_TRUE(ErrorTracking::shared().flush(hangGuard));
    std::vector<std::string> messages;
    for (const auto& envelope : envelopes())
        messages.push_back(json::parse(parseEnvelope(envelope.body).payload)["message"]["formatted"]);
    ASSERT_EQ(messages.size(), 101u);
    EXPECT_EQ(messages.front(), "event 0");
    EXPECT_EQ(messages[1], "event 50");
    EXPECT_EQ(messages.back(), "event 149");
}

TEST_F(ErrorTrackingTest, UnreachableServerNeitherBlocksNorCrashesAndDebugNeverShowsTheKey) {
    server.start();
    const std::string unreachable = "https://" + publicKey + "@127.0.0.1:1/7";

    testing::internal::CaptureStdout();
    ErrorTracking::shared().start(unreachable, true, "desarrollo");
    ErrorTracking::shared().captureMessage("lost");
    const bool drained = ErrorTracking::shared().flush(hangGuard);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_TRUE(drained);
    EXPECT_NE(printed.find("not sent"), std::string::npos) << printed;
    EXPECT_EQ(printed.find(publicKey), std::string::npos) << printed;
}

TEST(ErrorTrackingDsnTest, ParsesKeyHostAndProject) {
    struct Case {
        std::string dsn;
        std::string envelopeUrl;
        std::string key;
    };
    for (const Case& c :
         {Case{"https://abc123@o1.ingest.example.io/4505", "https://o1.ingest.example.io/api/4505/envelope/", "abc123"},
          Case{"https://abc@127.0.0.1:8443/42/", "https://127.0.0.1:8443/api/42/envelope/", "abc"},
          Case{"https://abc:oldsecret@example.io/9", "https://example.io/api/9/envelope/", "abc"}}) {
        SCOPED_TRACE(c.dsn);
        auto parsed = ErrorTrackingDsn::parse(c.dsn);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->envelopeUrl(), c.envelopeUrl);
        EXPECT_EQ(parsed->publicKey, c.key);
        EXPECT_EQ(parsed->authHeader().find("secret"), std::string::npos);
    }
    for (const std::string& invalid : std::vector<std::string>{
             "https://@example.io/1", "https://abc@/1", "https://abc@example.io/abc", "https://abc@exa mple.io/1",
             "https://abc@example.io/1/2", "ftp://abc@example.io/1"}) {
        SCOPED_TRACE(invalid);
        EXPECT_FALSE(ErrorTrackingDsn::parse(invalid).has_value());
    }
}

}  // namespace
