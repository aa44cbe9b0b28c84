/*
 * Exercises the process-wide LogDispatcher::shared(). Tests attach RecordingLogger instances, log
 * from one or many threads, and call flush() before reading what each logger holds, since log()
 * returns before delivery. A logger built with its gate closed stops its delivery at the first
 * message, which shows that flush() waits for delivery while log() does not. The dispatcher
 * outlives each test, so loggers are attached through Added and are removed when the test ends.
 * Further tests cover removal, a process made by fork() and messages logged just before exit.
 */
#include "platform/LogDispatcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "support/ForkedChild.h"
#include "support/UdpReceiver.h"

namespace {

// Keeps every message it is given; with a closed gate, it holds its queue at the first message until
// the gate opens.
class RecordingLogger : public Logger {
public:
    explicit RecordingLogger(bool gateOpen = true) : open_(gateOpen) {}

    // The message is stored before the wait, so a held logger has recorded exactly its first
    // message. The wait releases the mutex, so messages() and openGate() can run meanwhile.
    void log(const LogMessage& message) override {
        std::unique_lock lock(mutex_);
        messages_.push_back(message);
        opened_.wait(lock, [&] { return open_; });
    }

    void openGate() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }

    // Returns a copy taken under the lock, so callers may read it while deliveries go on in
    // another thread.
    std::vector<LogMessage> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

    std::vector<std::string> texts() {
        std::vector<std::string> result;
        for (const LogMessage& message : messages()) result.push_back(message.message);
        return result;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_;
    std::vector<LogMessage> messages_;
};

// The function name is fixed; only the line changes, and the tests pass it as __LINE__.
CallSite here(unsigned line) { return CallSite{__FILE__, line, std::string("TestBody")}; }

// Adds the logger to the shared dispatcher for as long as it lives.
class Added {
public:
    // The dispatcher shares the logger, and the destructor removes the same pointer. Copying is
    // deleted so each addition has exactly one removal.
    explicit Added(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) { LogDispatcher::shared().add(logger_); }
    ~Added() { LogDispatcher::shared().remove(logger_); }
    Added(const Added&) = delete;
    Added& operator=(const Added&) = delete;

private:
    std::shared_ptr<Logger> logger_;
};

TEST(LogDispatcherTest, EveryLoggerGetsEveryMessageInEachThreadsOrder) {
    auto first = std::make_shared<RecordingLogger>();
    auto second = std::make_shared<RecordingLogger>();
    const Added addedFirst(first);
    const Added addedSecond(second);

    // 4 threads of 500 messages give 2000 per logger, each text being "thread:index".
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < threads; ++thread)
        writers.emplace_back([thread] {
            for (int index = 0; index < perThread; ++index)
                LogDispatcher::shared().logDebug(std::to_string(thread) + ":" + std::to_string(index), here(__LINE__));
        });
    for (auto& writer : writers) writer.join();
    LogDispatcher::shared().flush();

    for (auto* logger : {first.get(), second.get()}) {
        std::vector<std::string> texts = logger->texts();
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(threads * perThread));
        // Threads may interleave freely, so only each thread's own order is checked. nextIndex[t]
        // is the index the next message from thread t must carry; for example, after "2:0" and
        // "2:1" it is 2.
        std::vector<int> nextIndex(threads, 0);
        for (const std::string& text : texts) {
            int thread = std::stoi(text.substr(0, text.find(':')));
            EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), nextIndex[thread]++) << text;
        }
    }
}

TEST(LogDispatcherTest, MessagesAndFlagsArriveUnchanged) {
    auto logger = std::make_shared<RecordingLogger>();
    const Added addedLogger(logger);
    // The texts hold printf and format placeholders, a stray percent sign and brace, an empty
    // string and raw bytes. Each must arrive verbatim, with its own flag.
    const struct {
        LogFlag flag;
        std::string text;
    } cases[] = {
        {LogFlag::error, "%s {} %d"}, {LogFlag::warning, "{0} {:>10} %n"}, {LogFlag::info, "100% {}}"},
        {LogFlag::debug, ""},         {LogFlag::verbose, "line\nbreak \xe2\x80\xa8 é"},
    };
    for (const auto& each : cases) LogDispatcher::shared().log(each.flag, each.text, here(__LINE__));
    LogDispatcher::shared().flush();

    std::vector<LogMessage> messages = logger->messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (std::size_t index = 0; index < messages.size(); ++index) {
        EXPECT_EQ(messages[index].message, cases[index].text);
        EXPECT_EQ(messages[index].flag, cases[index].flag) << cases[index].text;
    }
}

TEST(LogDispatcherTest, CallSiteAndTimeArrive) {
    auto logger = std::make_shared<RecordingLogger>();
    const Added addedLogger(logger);
    auto before = std::chrono::system_clock::now();
    LogDispatcher::shared().logDebug("with", CallSite{"/src/core/AppLogger.cpp", 47, std::string("log(_:)")});
    LogDispatcher::shared().logDebug("without", CallSite{"Token.swift", 12, std::nullopt});
    // An empty function string is expected to arrive as nullopt, the same as a missing one.
    LogDispatcher::shared().logDebug("empty", CallSite{"", 0, std::string()});
    LogDispatcher::shared().flush();
    auto after = std::chrono::system_clock::now();

    std::vector<LogMessage> messages = logger->messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].callSite.file, "/src/core/AppLogger.cpp");
    EXPECT_EQ(messages[0].callSite.line, 47u);
    EXPECT_EQ(messages[0].callSite.function, "log(_:)");
    EXPECT_EQ(messages[1].callSite.file, "Token.swift");
    EXPECT_EQ(messages[1].callSite.line, 12u);
    EXPECT_EQ(messages[1].callSite.function, std::nullopt);
    EXPECT_EQ(messages[2].callSite.file, "");
    EXPECT_EQ(messages[2].callSite.function, std::nullopt);
    // Each timestamp must lie between the clock reading taken before the first call and the one
    // taken after flush().
    for (const LogMessage& message : messages) {
        EXPECT_GE(message.timestamp, before);
        EXPECT_LE(message.timestamp, after);
    }
}

TEST(LogDispatcherTest, FlushReturnsOnlyAfterEveryEarlierMessageWasHandled) {
    auto slow = std::make_shared<RecordingLogger>(false);
    const Added addedSlow(slow);
    for (int index = 0; index < 100; ++index) LogDispatcher::shared().logDebug(std::to_string(index), here(__LINE__));

    // flush() runs on its own thread because it is expected to block until the gate opens.
    auto flushed = std::async(std::launch::async, [] { LogDispatcher::shared().flush(); });
    // The logger is held at its first message, so the flush cannot have finished.
    EXPECT_EQ(flushed.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    slow->openGate();
    // get() returns only once flush() has finished, and by then all 100 messages must be recorded.
    flushed.get();
    EXPECT_EQ(slow->messages().size(), 100u);
}

TEST(LogDispatcherTest, HeldLoggerDoesNotHoldTheCaller) {
    auto held = std::make_shared<RecordingLogger>(false);
    auto other = std::make_shared<RecordingLogger>();
    const Added addedHeld(held);
    const Added addedOther(other);

    auto logging = std::async(std::launch::async, [] {
        for (int index = 0; index < 1000; ++index)
            LogDispatcher::shared().logDebug(std::to_string(index), here(__LINE__));
    });
    // The 60 s bound only keeps a failing run from hanging; log() should return long before, with
    // 1000 messages queued behind the held logger.
    bool returned = logging.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "log() waited for a held logger";
    // The held logger is blocked inside its first log() call, so it has recorded at most that one
    // message.
    EXPECT_LE(held->messages().size(), 1u);

    // Once opened, the held logger drains its backlog. Both loggers must then hold all 1000
    // messages in logging order, so none was dropped while one was held.
    held->openGate();
    logging.wait();
    LogDispatcher::shared().flush();
    for (auto* logger : {held.get(), other.get()}) {
        std::vector<std::string> texts = logger->texts();
        ASSERT_EQ(texts.size(), 1000u);
        for (int index = 0; index < 1000; ++index) EXPECT_EQ(texts[index], std::to_string(index));
    }
}

TEST(LogDispatcherTest, ARemovedLoggerGetsOnlyWhatWasLoggedBeforeTheRemoval) {
    auto removed = std::make_shared<RecordingLogger>();
    auto kept = std::make_shared<RecordingLogger>();
    // Added is not used here because this logger is removed partway through the test.
    LogDispatcher::shared().add(removed);
    const Added addedKept(kept);
    LogDispatcher::shared().logDebug("before", here(__LINE__));
    LogDispatcher::shared().remove(removed);
    LogDispatcher::shared().logDebug("after", here(__LINE__));
    LogDispatcher::shared().flush();

    EXPECT_EQ(removed->texts(), std::vector<std::string>{"before"});
    EXPECT_EQ(kept->texts(), (std::vector<std::string>{"before", "after"}));
}

// The parent's queue threads do not exist in a child made by fork(): logging there through the parent's
// queues would stop for good once a queue is full, and tearing them down at exit would wait for ever.
TEST(LogDispatcherTest, AForkedChildLogsThroughQueuesOfItsOwnAndEndsPromptly) {
    auto logger = std::make_shared<RecordingLogger>();
    const Added added(logger);
    LogDispatcher::shared().logDebug("parent", here(__LINE__));
    LogDispatcher::shared().flush();

    for (const int messages : {0, 20000}) {  // an exit at once, and more messages than a queue holds
        // runInForkedChild runs the function in a child process and returns its exit status. A
        // child still running after 60 s is killed, and the message below reports that as a hang.
        const auto status = runInForkedChild(
            [&] {
                if (messages == 0) return 0;
                for (int index = 0; index < messages; ++index)
                    LogDispatcher::shared().logDebug(std::to_string(index), here(__LINE__));
                LogDispatcher::shared().flush();
                // The child's copy of the logger already held "parent" when fork() ran, so it must
                // end with messages + 1 texts.
                return logger->texts().size() == static_cast<std::size_t>(messages) + 1 ? 0 : 1;
            },
            std::chrono::seconds(60));
        EXPECT_EQ(status, 0) << messages << " messages; none: the child hung and was killed";
    }

    LogDispatcher::shared().logDebug("parent again", here(__LINE__));
    LogDispatcher::shared().flush();
    // What the child logged stays in the child's memory, so the parent's logger holds only its own
    // two messages.
    EXPECT_EQ(logger->texts(), (std::vector<std::string>{"parent", "parent again"}));
}

TEST(LogDispatcherTest, MessagesLoggedJustBeforeTheProcessEndsStillGoOut) {
    UdpReceiver receiver;
    // The tool gets the receiver's address, its port and a count of 200. Each of the 200 texts
    // must then arrive over UDP in order, each within a second of the previous one.
    const auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "log_and_exit";
    ASSERT_EQ(runChild(tool, {"127.0.0.1", std::to_string(receiver.port()), "200"}).exitCode, 0);
    for (int index = 0; index < 200; ++index) ASSERT_EQ(receiver.receive(std::chrono::seconds(1)), std::to_string(index));
}

}  // namespace
