#include "platform/HttpSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>

#include "support/LoopbackHttpsServer.h"
#include "RequestGate.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;

// Long enough never to be reached by a healthy run; only there so that a fault fails instead of hanging.
constexpr auto hangGuard = 60s;

HttpRequest requestFor(const std::string& url, const std::string& method = "GET", std::string body = {}) {
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.body = std::move(body);
    return request;
}

// Counts completions and lets the test wait for a number of them.
class CompletionCounter {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int expected) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, hangGuard, [&] { return count_ >= expected; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class HttpSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& routes = server.server();
        const auto echoing = [this](const httplib::Request& request, httplib::Response& response) {
            echo(request, response);
        };
        routes.Get("/echo", echoing);
        routes.Post("/echo", echoing);
        routes.Put("/echo", echoing);
        routes.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
            if (request.has_param("body")) response.set_content(request.get_param_value("body"), "text/plain");
        });
        routes.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            gate.waitOpen();
            response.set_content("late", "text/plain");
        });
        routes.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/status/200?body=arrived");
        });
        server.start();
    }

    void echo(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(portsMutex);
            remotePorts.insert(request.remote_port);
        }
        const nlohmann::json answer = {{"method", request.method},
                                       {"test", request.get_header_value("X-Test")},
                                       {"body", request.body},
                                       {"n", request.get_param_value("n")}};
        response.set_header("X-Reply", "yes");
        response.set_content(answer.dump(), "application/json");
    }

    std::size_t connectionsSeen() {
        std::lock_guard lock(portsMutex);
        return remotePorts.size();
    }

    void TearDown() override { gate.open(); }

    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    ScopedEnvironment environment{"SSL_CERT_FILE", authority.writeCertificateFile(folder / "ca.pem").string()};
    // What the handlers use is declared before the server, so that it outlives the server's threads.
    RequestGate gate;
    std::mutex portsMutex;
    std::set<int> remotePorts;
    LoopbackHttpsServer server{authority.issueServerCertificate(), 64};
};

TEST_F(HttpSessionTest, RequestAndResponseRoundTrip) {
    struct Case {
        std::string method;
        std::string body;
    };
    for (const Case& c : {Case{"GET", ""}, Case{"POST", R"({"data":"AAEC"})"}, Case{"PUT", "replaced"}}) {
        SCOPED_TRACE(c.method);
        HttpRequest request = requestFor(server.url("/echo"), c.method, c.body);
        request.headers = {{"X-Test", "value with spaces"}, {"Content-Type", "application/json"}};

        auto [response, error] = HttpSession::shared().send(request);

        ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(response->statusCode, 200);
        EXPECT_EQ(response->url, request.url);
        EXPECT_EQ(response->header("x-reply"), "yes");
        EXPECT_EQ(response->header("CONTENT-TYPE"), "application/json");
        const auto answer = nlohmann::json::parse(response->body);
        EXPECT_EQ(answer["method"], c.method);
        EXPECT_EQ(answer["test"], "value with spaces");
        EXPECT_EQ(answer["body"], c.body);
    }
}

TEST_F(HttpSessionTest, StatusCodesAndBodiesPassThrough) {
    struct Case {
        int status;
        std::string body;
    };
    for (const Case& c : {Case{401, "denied"}, Case{500, "broken"}, Case{201, ""}, Case{404, "missing"}}) {
        SCOPED_TRACE(c.status);
        std::string path = "/status/" + std::to_string(c.status);
        if (!c.body.empty()) path += "?body=" + c.body;

        auto [response, error] = HttpSession::shared().send(requestFor(server.url(path)));

        ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(response->statusCode, c.status);
        EXPECT_EQ(response->body, c.body);
    }
}

TEST_F(HttpSessionTest, RedirectsAreFollowedOnlyWhenAsked) {
    HttpRequest following = requestFor(server.url("/redirect"));
    auto [followed, followError] = HttpSession::shared().send(following);
    ASSERT_TRUE(followed.has_value()) << (followError ? followError->description : "");
    EXPECT_EQ(followed->statusCode, 200);
    EXPECT_EQ(followed->body, "arrived");
    EXPECT_EQ(followed->url, server.url("/status/200?body=arrived"));

    HttpRequest stopping = requestFor(server.url("/redirect"));
    stopping.followRedirects = false;
    auto [stopped, stopError] = HttpSession::shared().send(stopping);
    ASSERT_TRUE(stopped.has_value()) << (stopError ? stopError->description : "");
    EXPECT_EQ(stopped->statusCode, 302);
    EXPECT_EQ(stopped->url, stopping.url);
    EXPECT_EQ(stopped->header("Location"), "/status/200?body=arrived");
}

TEST_F(HttpSessionTest, AnswerSlowerThanTheTimeoutIsAnError) {
    HttpRequest request = requestFor(server.url("/slow"));
    request.timeout = 1s;

    auto [response, error] = HttpSession::shared().send(request);
    gate.open();

    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->description.empty());
}

TEST_F(HttpSessionTest, ServerWithUntrustedCertificateIsRefused) {
    TemporaryDirectory otherFolder;
    TestCertificateAuthority stranger;
    LoopbackHttpsServer impostor(stranger.issueServerCertificate());
    std::atomic<bool> reached{false};
    impostor.server().Get("/echo", [&](const httplib::Request&, httplib::Response& response) {
        reached = true;
        response.set_content("should not be read", "text/plain");
    });
    impostor.start();

    auto [response, error] = HttpSession::shared().send(requestFor(impostor.url("/echo")));

    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(reached);
}

TEST_F(HttpSessionTest, HeadersThatWouldSplitTheRequestAreRefused) {
    HttpRequest request = requestFor(server.url("/echo"));
    request.headers = {{"Authorization", "Bearer abc\r\nX-Injected: 1"}};

    auto [response, error] = HttpSession::shared().send(request);

    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(connectionsSeen(), 0u);
}

TEST_F(HttpSessionTest, ConnectionsAreReusedAcrossRequests) {
    constexpr int requests = 4;
    for (int i = 0; i < requests; ++i) {
        auto [response, error] = HttpSession::shared().send(requestFor(server.url("/echo")));
        ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
    }
    EXPECT_LT(connectionsSeen(), static_cast<std::size_t>(requests));
}

// Every request is held by the server until all of them have arrived: a session that ran them one at a
// time would never get there and each would end with 503.
TEST_F(HttpSessionTest, ManyConcurrentDataTasksAllComplete) {
    constexpr int requests = 32;
    std::mutex mutex;
    std::condition_variable arrivedChanged;
    int arrived = 0;
    server.server().Get("/together", [&](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        ++arrived;
        arrivedChanged.notify_all();
        const bool all = arrivedChanged.wait_for(lock, 10s, [&] { return arrived >= requests; });
        response.status = all ? 200 : 503;
        response.set_content(request.get_param_value("n"), "text/plain");
    });

    CompletionCounter counter;
    std::mutex resultsMutex;
    std::set<std::string> bodies;
    int successes = 0;
    for (int i = 0; i < requests; ++i) {
        HttpSession::shared().dataTask(requestFor(server.url("/together?n=" + std::to_string(i))),
                                       [&](std::optional<HttpResponse> response, std::optional<HttpError>) {
                                           {
                                               std::lock_guard lock(resultsMutex);
                                               if (response && response->statusCode == 200) {
                                                   ++successes;
                                                   bodies.insert(response->body);
                                               }
                                           }
                                           counter.add();
                                       });
    }

    ASSERT_TRUE(counter.waitFor(requests));
    std::lock_guard lock(resultsMutex);
    EXPECT_EQ(successes, requests);
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(requests));
}

TEST_F(HttpSessionTest, CompletionThatThrowsDoesNotStopLaterRequests) {
    std::promise<void> called;
    HttpSession::shared().dataTask(requestFor(server.url("/echo")),
                                   [&](std::optional<HttpResponse>, std::optional<HttpError>) {
                                       called.set_value();
                                       throw std::runtime_error("a caller's fault");
                                   });
    ASSERT_EQ(called.get_future().wait_for(hangGuard), std::future_status::ready);

    auto [response, error] = HttpSession::shared().send(requestFor(server.url("/echo")));

    ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
    EXPECT_EQ(response->statusCode, 200);
}

// The child inherits a session whose thread exists only in the parent; it must make a fresh one.
TEST_F(HttpSessionTest, ChildProcessAfterForkCanStillSend) {
    auto [before, beforeError] = HttpSession::shared().send(requestFor(server.url("/echo")));
    ASSERT_TRUE(before.has_value()) << (beforeError ? beforeError->description : "");
    std::fflush(nullptr);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto [response, error] = HttpSession::shared().send(requestFor(server.url("/status/204")));
        std::exit(response ? static_cast<int>(response->statusCode) : 1);
    }

    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child process did not end";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 204);
}

// The held request would only end when the gate opens (after the test); a session that waited for it at
// exit would report a response instead of the closed session.
TEST_F(HttpSessionTest, ProcessExitFailsTheRequestsStillUnderWay) {
    const std::string command = std::string(TEST_TOOLS_DIR) + "/HttpSessionExitTool '" + server.url("/echo") + "' '" +
                                server.url("/slow") + "'";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, tool) != nullptr) output += buffer;
    const int status = pclose(tool);
    gate.open();

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "completed: The HTTP session was closed\n");
}

TEST(HttpResponseTest, HeaderLookupIgnoresCaseAndAnswersAbsentForMissing) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/plain"}, {"X-Request-Id", "42"}};
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("X-REQUEST-ID"), "42");
    EXPECT_EQ(response.header("Location"), std::nullopt);
}

}  // namespace
