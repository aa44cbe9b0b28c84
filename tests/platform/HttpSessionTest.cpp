/*
 * Exercises HttpSession::shared(), through its blocking send and its dataTask with a completion,
 * against loopback HTTPS servers whose test CA is put into SSL_CERT_FILE. A fixture registers
 * echo, status, slow, redirect and held routes, and records the client ports that reach the echo
 * route, so tests can count connections. The cases cover round trips, status pass-through,
 * redirects with and without credentials, timeouts, certificate trust, header injection,
 * per-thread connection reuse, the idle handle bound, TLS session resumption, concurrency, fork
 * and process exit.
 */
#include "platform/HttpSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/CurlHandlePool.h"
#include "support/ChildProcess.h"
#include "support/ForkedChild.h"
#include "support/LoopbackHttpsServer.h"
#include "support/RedirectTarget.h"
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
    // Other request fields keep their defaults, so tests change timeout, headers or
    // followRedirects only where they need to.
    request.body = std::move(body);
    return request;
}

std::size_t openSockets() {
    std::size_t count = 0;
    // Counts this process's descriptors whose link target starts with "socket:", which works only
    // where /proc is available.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload makes a descriptor that cannot be read, such as one closed
        // during the walk, count as no socket instead of throwing.
        if (std::filesystem::read_symlink(entry.path(), error).string().starts_with("socket:")) ++count;
    }
    return count;
}

// Counts completions and lets the test wait for a number of them.
class CompletionCounter {
public:
    void add() {
        std::lock_guard lock(mutex_);
        ++count_;
        // Notifying while the lock is held means a waiter cannot miss the change between its check
        // and its wait.
        changed_.notify_all();
    }
    bool waitFor(int expected) {
        std::unique_lock lock(mutex_);
        // Returns false when hangGuard passes before the count reaches expected, so a lost
        // completion fails the test instead of hanging it.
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
        // Routes are registered before server.start(), so no request can arrive at a route not yet
        // added.
        auto& routes = server.server();
        const auto echoing = [this](const httplib::Request& request, httplib::Response& response) {
            echo(request, response);
        };
        routes.Get("/echo", echoing);
        routes.Post("/echo", echoing);
        routes.Put("/echo", echoing);
        routes.Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            // The status comes from the captured digits, so "/status/404?body=missing" answers 404
            // with "missing".
            response.status = std::stoi(request.matches[1]);
            if (request.has_param("body")) response.set_content(request.get_param_value("body"), "text/plain");
        });
        routes.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            // Blocks the server thread until the gate opens, either from the test itself or from
            // TearDown.
            gate.waitOpen();
            response.set_content("late", "text/plain");
        });
        routes.Get("/redirect", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/status/200?body=arrived");
        });
        const auto redirecting = [](const httplib::Request& request, httplib::Response& response) {
            // Target and status both come from the query, so one route can produce any redirect
            // code to any location.
            response.set_redirect(request.get_param_value("to"), std::stoi(request.get_param_value("status")));
        };
        routes.Get("/moved", redirecting);
        routes.Post("/moved", redirecting);
        server.start();
    }

    void echo(const httplib::Request& request, httplib::Response& response) {
        {
            // Handlers run on the server's threads at the same time, so the port set is guarded.
            std::lock_guard lock(portsMutex);
            remotePorts.insert(request.remote_port);
        }
        const nlohmann::json answer = {{"method", request.method},
                                       {"test", request.get_header_value("X-Test")},
                                       {"body", request.body},
                                       {"n", request.get_param_value("n")},
                                       {"port", request.remote_port}};
        response.set_header("X-Reply", "yes");
        response.set_content(answer.dump(), "application/json");
    }

    // Distinct client ports seen by the echo route, which is the number of connections that
    // reached it.
    std::size_t connectionsSeen() {
        std::lock_guard lock(portsMutex);
        return remotePorts.size();
    }

    // The client's port of the connection that carried an echoed request; 0 when the request failed.
    int portOfEcho() {
        auto [response, error] = HttpSession::shared().send(requestFor(server.url("/echo")));
        if (!response || response->statusCode != 200) return 0;
        return nlohmann::json::parse(response->body)["port"].get<int>();
    }

    // A route that holds every request until `count` of them have arrived, then answers them all with 200 (503
    // when they never all arrive): requests that ran one after another would never get there.
    void holdUntilAllArrive(const std::string& path, int count) {
        server.server().Get(path, [this, count](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(togetherMutex);
            ++arrivedTogether;
            arrivedTogetherChanged.notify_all();
            // All held handlers wait on the same mutex and condition; when the count is missed
            // within 10 s they answer 503. The counter is never reset, and each test registers at
            // most one such route.
            const bool all = arrivedTogetherChanged.wait_for(lock, 10s, [&] { return arrivedTogether >= count; });
            response.status = all ? 200 : 503;
            response.set_content(request.get_param_value("n"), "text/plain");
        });
    }

    // Releases any handler still blocked on /slow so that it can return before the server shuts
    // down.
    void TearDown() override { gate.open(); }

    TemporaryDirectory folder;
    TestCertificateAuthority authority;
    // The folder and the authority are declared first, so the CA file exists before the variable
    // points to it.
    ScopedEnvironment environment{"SSL_CERT_FILE", authority.writeCertificateFile(folder / "ca.pem").string()};
    // What the handlers use is declared before the server, so that it outlives the server's threads.
    RequestGate gate;
    std::mutex portsMutex;
    std::set<int> remotePorts;
    std::mutex togetherMutex;
    std::condition_variable arrivedTogetherChanged;
    int arrivedTogether = 0;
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
        // Header names and values are checked as the echo route saw them, including a value with
        // spaces.
        request.headers = {{"X-Test", "value with spaces"}, {"Content-Type", "application/json"}};

        auto [response, error] = HttpSession::shared().send(request);

        ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
        EXPECT_FALSE(error.has_value());
        EXPECT_EQ(response->statusCode, 200);
        EXPECT_EQ(response->url, request.url);
        // Response header lookup ignores case: "x-reply" and "CONTENT-TYPE" both find headers sent
        // with other casing.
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
        // Error statuses such as 401 and 500 come back as responses with no error, and 201 with an
        // empty body.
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
    // After following a redirect, the response's url is the final location, not the one requested.
    EXPECT_EQ(followed->url, server.url("/status/200?body=arrived"));

    HttpRequest stopping = requestFor(server.url("/redirect"));
    stopping.followRedirects = false;
    auto [stopped, stopError] = HttpSession::shared().send(stopping);
    ASSERT_TRUE(stopped.has_value()) << (stopError ? stopError->description : "");
    // With following turned off, the 302 itself is returned, with its Location header unchanged.
    EXPECT_EQ(stopped->statusCode, 302);
    EXPECT_EQ(stopped->url, stopping.url);
    EXPECT_EQ(stopped->header("Location"), "/status/200?body=arrived");
}

// Whoever sends credentials takes the answer of the server it sent them to, or none: a redirect to the same
// server, to another port or to plain HTTP fails the request, and nobody is asked there. Without credentials
// the same redirect is followed.
TEST_F(HttpSessionTest, ARequestWithCredentialsFollowsNoRedirect) {
    RedirectTarget otherPort(authority, "other port");
    RedirectTarget plainText("plain text");
    struct Case {
        std::string location;
        std::string method;
        std::string authorization;
        int status;
    };
    const Case cases[] = {
        {otherPort.url("/token"), "POST", "Basic Y2xpZW50OnNlY3JldA==", 302},
        {plainText.url("/token"), "POST", "Basic Y2xpZW50OnNlY3JldA==", 302},
        {otherPort.url("/users/me"), "GET", "Bearer access-token", 301},
        {plainText.url("/users/me"), "GET", "Bearer access-token", 307},
        {server.url("/status/200?body=same"), "GET", "Bearer access-token", 308},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + std::to_string(c.status) + " to " + c.location);
        // The target URL is query-encoded so that its own "?" and "&" stay inside the "to"
        // parameter.
        HttpRequest request = requestFor(server.url("/moved?status=" + std::to_string(c.status) + "&to=" +
                                                    httplib::detail::encode_query_param(c.location)),
                                         c.method, c.method == "POST" ? "grant_type=authorization_code" : "");
        request.headers = {{"authorization", c.authorization}};

        auto [response, error] = HttpSession::shared().send(request);

        // The streamed message is built only when the expectation fails, that is when a response
        // exists, so it never dereferences an empty optional.
        EXPECT_FALSE(response.has_value()) << response->statusCode << " " << response->body;
        ASSERT_TRUE(error.has_value());
        EXPECT_FALSE(error->description.empty());
    }
    // Zero requests at both targets show that the credentials were never sent on.
    EXPECT_EQ(otherPort.requests(), 0u);
    EXPECT_EQ(plainText.requests(), 0u);

    // The same redirect to the other port, made without an authorization header, is followed and
    // reaches that target once.
    auto [followed, error] = HttpSession::shared().send(requestFor(
        server.url("/moved?status=302&to=" + httplib::detail::encode_query_param(otherPort.url("/open")))));
    ASSERT_TRUE(followed.has_value()) << (error ? error->description : "");
    EXPECT_EQ(followed->body, "other port");
    EXPECT_EQ(otherPort.requests(), 1u);
}

TEST_F(HttpSessionTest, AnswerSlowerThanTheTimeoutIsAnError) {
    HttpRequest request = requestFor(server.url("/slow"));
    request.timeout = 1s;

    auto [response, error] = HttpSession::shared().send(request);
    // The gate opens after send has returned, so the held handler ends and the server can stop.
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
    // The handler never ran, so the request was refused during the TLS handshake.
    EXPECT_FALSE(reached);
}

TEST_F(HttpSessionTest, HeadersThatWouldSplitTheRequestAreRefused) {
    HttpRequest request = requestFor(server.url("/echo"));
    request.headers = {{"Authorization", "Bearer abc\r\nX-Injected: 1"}};

    auto [response, error] = HttpSession::shared().send(request);

    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(error.has_value());
    // Zero connections at the echo route show that the request with CR LF in a header value was
    // refused before being sent.
    EXPECT_EQ(connectionsSeen(), 0u);
}

TEST_F(HttpSessionTest, ConnectionsAreReusedAcrossRequests) {
    constexpr int requests = 4;
    for (int i = 0; i < requests; ++i) {
        auto [response, error] = HttpSession::shared().send(requestFor(server.url("/echo")));
        ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
    }
    // Four requests in a row on one thread must use fewer connections than four.
    EXPECT_LT(connectionsSeen(), static_cast<std::size_t>(requests));
}

// Every request is held by the server until all of them have arrived: a session that ran them one at a
// time would never get there and each would end with 503.
TEST_F(HttpSessionTest, ManyConcurrentDataTasksAllComplete) {
    constexpr int requests = 32;
    holdUntilAllArrive("/together", requests);

    CompletionCounter counter;
    std::mutex resultsMutex;
    std::set<std::string> bodies;
    int successes = 0;
    for (int i = 0; i < requests; ++i) {
        // Completions may run on another thread, so the results are updated under resultsMutex and
        // the counter is bumped after that lock is released.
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
    // Distinct bodies show that each of the 32 requests got its own answer, n = 0 to 31.
    EXPECT_EQ(bodies.size(), static_cast<std::size_t>(requests));
}

TEST_F(HttpSessionTest, CompletionThatThrowsDoesNotStopLaterRequests) {
    std::promise<void> called;
    HttpSession::shared().dataTask(requestFor(server.url("/echo")),
                                   [&](std::optional<HttpResponse>, std::optional<HttpError>) {
                                       // The promise is fulfilled before the throw, so the wait
                                       // below does not depend on what the session does with the
                                       // exception.
                                       called.set_value();
                                       throw std::runtime_error("a caller's fault");
                                   });
    ASSERT_EQ(called.get_future().wait_for(hangGuard), std::future_status::ready);

    auto [response, error] = HttpSession::shared().send(requestFor(server.url("/echo")));

    ASSERT_TRUE(response.has_value()) << (error ? error->description : "");
    EXPECT_EQ(response->statusCode, 200);
}

TEST_F(HttpSessionTest, AThreadKeepsItsConnectionAndANewThreadTakesItOver) {
    std::vector<int> firstThreadPorts;
    std::thread([&] {
        // Three requests on one thread report the same port because the thread keeps its
        // connection.
        for (int i = 0; i < 3; ++i) firstThreadPorts.push_back(portOfEcho());
    }).join();
    int laterThreadPort = 0;
    // The first thread has ended by now, so its handle can be taken over and the new thread
    // reports the same port.
    std::thread([&] { laterThreadPort = portOfEcho(); }).join();

    ASSERT_NE(firstThreadPorts.front(), 0);
    EXPECT_EQ(firstThreadPorts, std::vector<int>(3, firstThreadPorts.front()));
    EXPECT_EQ(laterThreadPort, firstThreadPorts.front());
    // The fixture's server is new for each test, so one connection means every request used the
    // same handle.
    EXPECT_EQ(connectionsSeen(), 1u);
}

// Every thread of the burst holds its handle, and its sockets, until all have been answered, so that the pool
// has as many handles as threads at the peak. What one idle handle keeps open is measured first, with one
// thread. Run in a child, where the server's sockets (in this process) are not counted.
TEST_F(HttpSessionTest, AfterABurstOfThreadsOnlyTheBoundedIdleHandlesKeepSockets) {
    // At least 8 more threads than twice the idle bound; with a bound of 4 that gives 16 threads
    // at the peak.
    const std::size_t threads = 2 * CurlHandlePool::idleBound() + 8;
    LoopbackHttpsServer burstServer(authority.issueServerCertificate(), threads + 8);
    burstServer.server().Get("/burst", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("ok", "text/plain");
    });
    burstServer.start();
    const auto answered = [&] {
        const auto response = HttpSession::shared().send(requestFor(burstServer.url("/burst"))).first;
        return response && response->statusCode == 200;
    };

    const auto status = runInForkedChild(
        [&] {
            // The sockets open before any burst handle exists are the baseline for the final
            // check.
            const std::size_t before = openSockets();
            std::thread([&] { answered(); }).join();
            // One request on a thread that then ends leaves a single idle handle, and its socket
            // count is the per-handle cost.
            const std::size_t perIdleHandle = openSockets() - before;
            std::atomic<std::size_t> answers{0};
            std::latch allAnswered(static_cast<std::ptrdiff_t>(threads));
            std::vector<std::thread> burst;
            for (std::size_t i = 0; i < threads; ++i)
                burst.emplace_back([&] {
                    if (answered()) ++answers;
                    // No thread returns before all are answered, so every thread holds its own
                    // handle at the same time.
                    allAnswered.arrive_and_wait();
                });
            for (auto& thread : burst) thread.join();
            if (perIdleHandle == 0 || answers != threads) return 2;
            // Return code 0 allows at most the bounded idle handles' sockets above the baseline:
            // with a baseline of 10, a bound of 4 and 1 socket per handle, at most 14.
            return openSockets() <= before + CurlHandlePool::idleBound() * perIdleHandle ? 0 : 1;
        },
        hangGuard);

    EXPECT_EQ(status, 0) << "1: more sockets stay open than the kept idle handles hold; 2: a request failed";
}

// The second thread cannot have the first one's handle, which is still in use, so it opens a connection of its
// own; the TLS session it resumes is the one the first thread's handle made.
TEST_F(HttpSessionTest, AHandleNewToAServerResumesTheTlsSessionAnotherHandleMade) {
    server.server().Get("/resumed", [](const httplib::Request& request, httplib::Response& response) {
        // request.ssl is a const pointer while SSL_session_reused takes a non-const one, hence the
        // cast; the body tells the client which handshake took place.
        response.set_content(SSL_session_reused(const_cast<SSL*>(request.ssl)) == 1 ? "resumed" : "full", "text/plain");
    });
    std::promise<void> firstAnswered;
    std::promise<void> secondAnswered;
    std::optional<HttpResponse> second;
    std::thread first([&] {
        HttpSession::shared().send(requestFor(server.url("/resumed")));
        firstAnswered.set_value();
        // The first thread keeps its handle in use until the second thread's request has been
        // answered.
        secondAnswered.get_future().wait();
    });
    firstAnswered.get_future().wait();
    std::thread([&] { second = HttpSession::shared().send(requestFor(server.url("/resumed"))).first; }).join();
    secondAnswered.set_value();
    first.join();

    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->body, "resumed");
}

// Each request is held until all have arrived: threads that waited for one another's requests would never
// get there.
TEST_F(HttpSessionTest, RequestsSentFromEightThreadsAtOnceAllRunTogether) {
    constexpr int threads = 8;
    holdUntilAllArrive("/together", threads);
    std::vector<std::optional<HttpResponse>> responses(threads);
    std::vector<std::thread> senders;
    for (int i = 0; i < threads; ++i)
        senders.emplace_back([&, i] {
            // Each thread writes only its own slot, so the vector needs no lock.
            responses[i] = HttpSession::shared().send(requestFor(server.url("/together?n=" + std::to_string(i)))).first;
        });
    for (auto& sender : senders) sender.join();

    for (int i = 0; i < threads; ++i) {
        ASSERT_TRUE(responses[i].has_value()) << i;
        EXPECT_EQ(responses[i]->statusCode, 200) << i;
        // Each body must equal the thread's own n, so answers did not get swapped between threads.
        EXPECT_EQ(responses[i]->body, std::to_string(i));
    }
}

TEST_F(HttpSessionTest, ACompletionOnTheSessionsThreadCanSendAndWait) {
    std::promise<std::optional<HttpResponse>> inner;
    const HttpRequest request = requestFor(server.url("/echo"));
    HttpSession::shared().dataTask(request, [&](std::optional<HttpResponse>, std::optional<HttpError>) {
        // The completion makes a blocking send from the session's own thread; if that send waited
        // on the same thread, the future would never be ready and hangGuard fails the test.
        inner.set_value(HttpSession::shared().send(request).first);
    });
    auto answer = inner.get_future();
    ASSERT_EQ(answer.wait_for(hangGuard), std::future_status::ready);
    const auto response = answer.get();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->statusCode, 200);
}

TEST_F(HttpSessionTest, ARefusedConnectionIsAnError) {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the system choose a free loopback port, which getsockname then reads
    // back.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(probe);  // nothing listens on the port any more

    auto [response, error] =
        HttpSession::shared().send(requestFor("https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"));

    EXPECT_FALSE(response.has_value());
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->description.empty());
}

// The child's handles are the parent's, TLS connection included: a child that used or closed one would
// break the parent's stream, and the parent's next request would need a new connection.
TEST_F(HttpSessionTest, AChildAfterForkMakesItsOwnConnectionAndLeavesTheParentsAlone) {
    const int parentPort = portOfEcho();
    ASSERT_NE(parentPort, 0);

    const auto status = runInForkedChild(
        [&] {
            const int childPort = portOfEcho();
            // Returns 0 only when the child's request succeeded over a connection whose port
            // differs from the parent's.
            return childPort != 0 && childPort != parentPort ? 0 : 1;
        },
        hangGuard);

    EXPECT_EQ(status, 0) << "1: the child's request failed or went on the parent's connection";
    // The parent's next request still uses its original connection, so exactly two connections
    // reach the server.
    EXPECT_EQ(portOfEcho(), parentPort);
    EXPECT_EQ(connectionsSeen(), 2u);
}

// The child inherits a session whose thread exists only in the parent; it must make a fresh one.
TEST_F(HttpSessionTest, ChildProcessAfterForkCanStillSend) {
    auto [before, beforeError] = HttpSession::shared().send(requestFor(server.url("/echo")));
    ASSERT_TRUE(before.has_value()) << (beforeError ? beforeError->description : "");
    // Buffered output is flushed before fork so that the child does not write it a second time.
    std::fflush(nullptr);

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto [response, error] = HttpSession::shared().send(requestFor(server.url("/status/204")));
        // The child passes the HTTP status on as its exit code, 204 here, or 1 when no response
        // came.
        std::exit(response ? static_cast<int>(response->statusCode) : 1);
    }

    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + hangGuard;
    // Polls the child every 10 ms with WNOHANG until it ends or hangGuard passes; on timeout the
    // child is killed and reaped before the test fails.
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
    // The tool gets the echo and slow URLs as quoted arguments and prints one line for each
    // completion it sees.
    const std::string command = std::string(TEST_TOOLS_DIR) + "/HttpSessionExitTool '" + server.url("/echo") + "' '" +
                                server.url("/slow") + "'";
    FILE* tool = popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, tool) != nullptr) output += buffer;
    // pclose waits for the tool and returns its wait status; the gate opens only afterwards, so
    // the slow request is still held while the tool exits.
    const int status = pclose(tool);
    gate.open();

    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "completed: The HTTP session was closed\n");
}

// A thread that ends while the process exits gives its handle back after the session has closed the pool.
TEST_F(HttpSessionTest, AThreadThatEndsAfterTheSessionClosedLetsTheProcessEnd) {
    const auto result = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "HttpSessionThreadExitTool",
                                 {server.url("/echo")});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Both lines have to appear, so the tool sent its request and then ended normally.
    EXPECT_EQ(result.output, "sent: 200\nended\n");
}

TEST(HttpResponseTest, HeaderLookupIgnoresCaseAndAnswersAbsentForMissing) {
    HttpResponse response;
    response.headers = {{"Content-Type", "text/plain"}, {"X-Request-Id", "42"}};
    EXPECT_EQ(response.header("content-type"), "text/plain");
    EXPECT_EQ(response.header("X-REQUEST-ID"), "42");
    // A header that is absent gives nullopt rather than an empty string.
    EXPECT_EQ(response.header("Location"), std::nullopt);
}

}  // namespace
