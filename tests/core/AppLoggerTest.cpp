/*
 * Runs a logger probe as a child process and checks where its lines go. In development builds each
 * line is sent as a UDP datagram to a collector whose host comes from the deployment file, and the
 * message part is written to the diagnostic log file under XDG_DATA_HOME. A copy bundled for
 * production sends nothing remotely but still writes the file. A second test passes the probe a
 * DSN for a loopback HTTPS server and checks that the event it posts carries an earlier log line.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/ChildProcess.h"
#include "support/LoopbackHttpsServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestDeployment.h"

namespace {

// The collector's port is fixed by the build configuration, so the receiver takes that port on a loopback
// address of its own, where no other test program's remote lines can reach it.
class CollectorOnLoopback {
public:
    // The address is built from the process id so that parallel test programs bind different hosts
    // on the same port: for pid 1000 it is 127.(1 + 0).(4).9, that is 127.1.4.9.
    CollectorOnLoopback() : address_("127." + std::to_string(1 + getpid() % 250) + "." + std::to_string(getpid() / 250 % 250) + ".9") {
        socket_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(28946);
        inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
        // A failed bind leaves bound_ false, and the test is skipped rather than failed.
        bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval wait{0, 300000};
        // The 300 ms receive timeout lets datagrams() return after a pause with no traffic;
        // without it recv would block forever after the last line.
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~CollectorOnLoopback() { close(socket_); }
    bool bound() const { return bound_; }
    const std::string& host() const { return address_; }
    std::vector<std::string> datagrams() {
        std::vector<std::string> received;
        char buffer[65536];
        // Reads until recv times out or fails, keeping each datagram as one string, so the count
        // equals the lines sent.
        for (ssize_t got; (got = recv(socket_, buffer, sizeof buffer, 0)) > 0;) received.emplace_back(buffer, got);
        return received;
    }

private:
    std::string address_;
    int socket_ = -1;
    bool bound_ = false;
};

std::string readFile(const std::filesystem::path& file) {
    std::stringstream content;
    content << std::ifstream(file).rdbuf();
    return content.str();
}

class AppLoggerTest : public testing::Test {
protected:
    std::filesystem::path logFile() const {
        return dataHome / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
    }
    // Each call writes a fresh deployment file naming the collector host; the default host has no
    // listener, so remote lines from other tests go nowhere.
    std::map<std::string, std::string> environment(const std::string& collectorHost = "127.0.0.2") const {
        return {{"XDG_DATA_HOME", dataHome.path().string()},
                {"VANTREO_DEPLOYMENT",
                 writeTestDeployment(folder.path(), {{"papertrailHostKalvor", collectorHost}}).string()},
                {"LANG", "en_US.UTF-8"}};
    }
    const std::filesystem::path probe = std::filesystem::path(TEST_TOOLS_DIR) / "app_logger_probe";
    TemporaryDirectory folder;
    TemporaryDirectory dataHome;
};

// Both builds share one test and one collector.
TEST_F(AppLoggerTest, RemoteLinesFollowTheServerSetAndOnlyMessagesReachTheFile) {
    CollectorOnLoopback collector;
    if (!collector.bound()) GTEST_SKIP() << "the collector port is taken on this machine";
    ASSERT_EQ(runChild(probe, {}, environment(collector.host())).exitCode, 0);

    auto lines = collector.datagrams();
    // The probe sends three start-up banners and then its one message, in that order.
    ASSERT_EQ(lines.size(), 4u);
    const char* endings[] = {"init()\x1b[0m ============ PAPERTRAIL LOGS ENABLED ============\n",
                             "init()\x1b[0m ============ APP LOGGER INIT ============\n",
                             "init()\x1b[0m ============ FILE LOGGER INIT ============\n",
                             "log(_:)\x1b[0m => LoginVC.swift[91] - viewDidAppear(): hello\n"};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with("<15>")) << lines[i];
        EXPECT_NE(lines[i].find("Z  core_tests-1.0.0-1: \x1b[0;36mAppLogger.cpp:"), std::string::npos) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(endings[i])) << lines[i];
    }

    // The file must hold exactly one line: a bracketed time, the app and OS versions, then the
    // message; the banners never reach it.
    std::regex line(R"(\[[^\]]+\] \[app:1\.0\.0\] \[Linux:\d+\.\d+\.\d+\] => LoginVC\.swift\[91\] - viewDidAppear\(\): hello\n)");
    EXPECT_TRUE(std::regex_match(readFile(logFile()), line)) << readFile(logFile());

    // The same program built for production sends nothing remote and still writes the file.
    std::filesystem::remove(logFile());
    auto production = bundledCopy(probe, folder / "production",
                                  R"({"Configuration": "PROD", "CFBundleShortVersionString": "2.1"})");
    ASSERT_EQ(runChild(production, {}, environment(collector.host())).exitCode, 0);

    // The probe has already exited, so an empty read after the timeout shows no datagram was sent.
    EXPECT_TRUE(collector.datagrams().empty());
    EXPECT_NE(readFile(logFile()).find("] [app:2.1] [Linux:"), std::string::npos);
}

TEST_F(AppLoggerTest, EveryLineLeavesABreadcrumbThatTheNextEventCarries) {
    TestCertificateAuthority authority;
    std::string envelope;
    std::mutex mutex;
    LoopbackHttpsServer server(authority.issueServerCertificate());
    // The handler runs on the server's thread, so the body is stored under the mutex that the
    // final check also takes.
    server.server().Post(R"(/api/(\d+)/envelope/)", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        envelope = request.body;
        response.status = 200;
    });
    server.start();

    auto env = environment();
    // The child trusts the test authority's certificate through SSL_CERT_FILE, so it can post over
    // HTTPS to the loopback server.
    env["SSL_CERT_FILE"] = authority.writeCertificateFile(folder / "ca.pem").string();
    std::string dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server.port()) + "/42";
    // The exit code is not checked; only the posted envelope matters.
    runChild(probe, {dsn}, env);
    server.stop();

    std::lock_guard lock(mutex);
    // The earlier log line shows up in the event as a breadcrumb, with its file name as the
    // category.
    EXPECT_NE(envelope.find(R"("category":"LoginVC.swift")"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find(R"([91] - viewDidAppear(): hello)"), std::string::npos) << envelope;
}

}  // namespace
