#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/SystemLog.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A system log receiver of the test's own: a datagram socket bound at a path, removed with it.
class DatagramReceiver {
public:
    explicit DatagramReceiver(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path_.string());
    }
    ~DatagramReceiver() {
        close(fd_);
        std::filesystem::remove(path_);
    }
    DatagramReceiver(const DatagramReceiver&) = delete;
    DatagramReceiver& operator=(const DatagramReceiver&) = delete;

    // The next datagram, or nothing when none comes within `wait`.
    std::optional<std::string> receive(std::chrono::milliseconds wait = 5s) const {
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
        char buffer[8192];
        const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
        if (count < 0) return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(count));
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

class SystemLogSocketTest : public testing::Test {
protected:
    TemporaryDirectory folder;
    std::filesystem::path path = folder / "log";
};

// The tool replaces /dev/log in a mount namespace of its own and prints what syslog(3) sent there.
TEST(SystemLogTest, WritesTaggedLinesAtInfoAndErrorToTheSystemLogSocket) {
    const auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool";
    const auto result = runChild(tool, {"syslog-capture", "com.kalvor.vantreo", "app-logger",
                                        "CALLBACK APPLICATION 100% %s %n", "an error"});
    if (result.exitCode == 5) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 2u) << result.output;
    // LOG_USER | LOG_INFO = 14, LOG_USER | LOG_ERR = 11; the message is an argument, so "%" stays as it is.
    EXPECT_EQ(lines[0].rfind("<14>", 0), 0u) << lines[0];
    EXPECT_TRUE(endsWith(lines[0], ": [com.kalvor.vantreo:app-logger] CALLBACK APPLICATION 100% %s %n")) << lines[0];
    EXPECT_EQ(lines[1].rfind("<11>", 0), 0u) << lines[1];
    EXPECT_TRUE(endsWith(lines[1], ": [com.kalvor.vantreo:app-logger] an error")) << lines[1];
}

// What the journal and every other reader of /dev/log are used to: byte for byte what syslog(3) sends.
TEST(SystemLogTest, EachDatagramIsByteForByteWhatSyslogSends) {
    const auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool";
    const auto result = runChild(tool, {"syslog-compare", "com.kalvor.vantreo", "default", "ratio 100% %s %n ñ"});
    if (result.exitCode == 5) GTEST_SKIP() << result.output;
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = linesOf(result.output);
    ASSERT_EQ(lines.size(), 4u) << result.output;
    EXPECT_EQ(lines[1], lines[0]) << "info";
    EXPECT_EQ(lines[3], lines[2]) << "error";
    EXPECT_TRUE(endsWith(lines[0], "StorageTool: [com.kalvor.vantreo:default] ratio 100% %s %n ñ")) << lines[0];
}

TEST_F(SystemLogSocketTest, EveryLevelGoesWithItsPriorityAndTheMessageUnformatted) {
    struct Case {
        void (SystemLog::*write)(const std::string&) const;
        int priority;
    };
    DatagramReceiver receiver(path);
    SystemLogSocket socket(path);
    const SystemLog log("com.kalvor.vantreo", "default", socket);
    for (const Case& c : {Case{&SystemLog::info, 14}, Case{&SystemLog::error, 11}, Case{&SystemLog::debug, 15}}) {
        (log.*c.write)("100% %s %n done");
        const auto datagram = receiver.receive();
        ASSERT_TRUE(datagram.has_value()) << c.priority;
        const std::regex form("<" + std::to_string(c.priority) +
                              R"(>[A-Z][a-z]{2} [ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] )" +
                              program_invocation_short_name + R"(: \[com\.kalvor\.vantreo:default\] 100% %s %n done)");
        EXPECT_TRUE(std::regex_match(*datagram, form)) << *datagram;
    }
}

// The first line finds no receiver; the next connection attempt waits a second, so a line right after the
// receiver appears is dropped as well, and a later one arrives.
TEST_F(SystemLogSocketTest, AReceiverThatAppearsLaterGetsTheLinesFromTheNextAttemptOn) {
    SystemLogSocket socket(path);
    const SystemLog log("s", "c", socket);
    const auto start = std::chrono::steady_clock::now();
    log.info("before the receiver");
    DatagramReceiver receiver(path);
    log.info("right after it");
    const bool withinTheSecond = std::chrono::steady_clock::now() - start < 900ms;

    std::optional<std::string> first;
    for (int attempt = 0; attempt < 50 && !first; ++attempt) {
        log.info("later");
        first = receiver.receive(100ms);
    }

    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->find("before the receiver"), std::string::npos) << *first;
    if (withinTheSecond) {
        EXPECT_TRUE(endsWith(*first, "] later")) << *first;
    }
}

// A restarted journal binds a new socket at the same path: the line that finds the old one gone still arrives.
TEST_F(SystemLogSocketTest, AReceiverThatGoesAwayAndComesBackGetsTheNextLine) {
    SystemLogSocket socket(path);
    const SystemLog log("s", "c", socket);
    {
        DatagramReceiver first(path);
        log.info("to the first");
        const auto received = first.receive();
        ASSERT_TRUE(received.has_value());
        EXPECT_TRUE(endsWith(*received, "] to the first"));
    }
    DatagramReceiver second(path);
    log.info("to the second");
    const auto received = second.receive();
    ASSERT_TRUE(received.has_value());
    EXPECT_TRUE(endsWith(*received, "] to the second"));
}

// More lines than the receiver's queue holds, from several threads at once: each arrives whole, none is lost.
TEST_F(SystemLogSocketTest, LinesFromManyThreadsAtOnceAllArriveWhole) {
    constexpr int threads = 8;
    constexpr int linesPerThread = 200;
    DatagramReceiver receiver(path);
    SystemLogSocket socket(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            const SystemLog log("s", "c", socket);
            for (int i = 0; i < linesPerThread; ++i) log.error(std::to_string(t) + "-" + std::to_string(i));
        });
    std::set<std::string> received;
    for (int i = 0; i < threads * linesPerThread; ++i) {
        const auto datagram = receiver.receive();
        if (!datagram) break;
        received.insert(datagram->substr(datagram->rfind("] ") + 2));
    }
    for (auto& writer : writers) writer.join();

    EXPECT_EQ(received.size(), static_cast<std::size_t>(threads * linesPerThread));
}

}  // namespace
