#include "platform/LogDispatcher.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <vector>

#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/SocketQueue.h"

namespace {

// Room for this many waiting messages per logger; beyond it log() waits rather than drop one. Every slot is
// made up front (about 300 bytes each), so the room is what bursts need: a signature logs some thirty lines,
// and a remote logger sends a line in microseconds.
constexpr std::size_t queueCapacity = 1024;

spdlog::level::level_enum levelOf(LogFlag flag) {
    switch (flag) {
    case LogFlag::error: return spdlog::level::err;
    case LogFlag::warning: return spdlog::level::warn;
    case LogFlag::info: return spdlog::level::info;
    case LogFlag::debug: return spdlog::level::debug;
    case LogFlag::verbose: return spdlog::level::trace;
    }
    return spdlog::level::debug;
}

LogFlag flagOf(spdlog::level::level_enum level) {
    switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return LogFlag::error;
    case spdlog::level::warn: return LogFlag::warning;
    case spdlog::level::info: return LogFlag::info;
    case spdlog::level::debug: return LogFlag::debug;
    default: return LogFlag::verbose;
    }
}

CallSite callSiteOf(const spdlog::source_loc& source) {
    CallSite site;
    site.file = source.filename ? source.filename : "";
    site.line = source.line > 0 ? static_cast<unsigned>(source.line) : 0;
    if (source.funcname && *source.funcname) site.function = source.funcname;
    return site;
}

// Runs one Logger on its queue's thread, and counts the flush marks that have passed through it so
// that flush() can wait for them.
class LoggerSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
public:
    explicit LoggerSink(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}

    const std::shared_ptr<Logger>& logger() const { return logger_; }

    // Answers the number of flush marks that must have passed once the caller's mark has.
    std::uint64_t requestFlush() { return ++flushesRequested_; }

    void waitForFlushes(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        passed_.wait(lock, [&] { return flushesHandled_ >= count; });
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        logger_->log(LogMessage{std::string(message.payload.data(), message.payload.size()), flagOf(message.level),
                                message.time, callSiteOf(message.source)});
    }

    void flush_() override {
        {
            std::lock_guard lock(mutex_);
            ++flushesHandled_;
        }
        passed_.notify_all();
    }

private:
    std::shared_ptr<Logger> logger_;
    std::atomic<std::uint64_t> flushesRequested_{0};
    std::mutex mutex_;
    std::condition_variable passed_;
    std::uint64_t flushesHandled_ = 0;
};

// One logger's own serial queue. The pool is declared last so that it is torn down first: its thread
// handles every waiting message before the logger and the sink go.
struct Queue {
    std::shared_ptr<LoggerSink> sink;
    std::shared_ptr<spdlog::async_logger> logger;
    std::shared_ptr<spdlog::details::thread_pool> pool;
};

Queue makeQueue(std::shared_ptr<Logger> logger) {
    Queue queue;
    queue.sink = std::make_shared<LoggerSink>(std::move(logger));
    queue.sink->set_level(spdlog::level::trace);
    queue.pool = std::make_shared<spdlog::details::thread_pool>(queueCapacity, 1);
    // Never registered with spdlog's registry, so the name only has to be readable.
    queue.logger = std::make_shared<spdlog::async_logger>("vantreo-logger", queue.sink, queue.pool,
                                                          spdlog::async_overflow_policy::block);
    queue.logger->set_level(spdlog::level::trace);
    return queue;
}

using Queues = std::shared_ptr<const std::vector<Queue>>;

}  // namespace

struct LogDispatcher::Impl {
    // spdlog keeps only pointers to the call site's texts until the message is handled, so each distinct
    // text is kept here for the life of the process (call sites are few). Declared before the queues so
    // that they outlive the messages still waiting when the dispatcher is torn down at exit.
    std::mutex textsMutex;
    std::unordered_set<std::string> texts;
    std::mutex mutex;
    Queues queues = std::make_shared<std::vector<Queue>>();
    // In a child made by fork(), the queues are the parent's: their threads do not run here, so a message
    // would wait for ever once a queue is full, and tearing them down at exit would wait for ever too.
    bool queuesOfParent = false;

    // The parent's queues are left untouched for good: their threads do not run here, and their locks may
    // have been held by those threads at the fork.
    void abandonQueuesOfParent() {
        if (queuesOfParent) new Queues(queues);
    }

    // Called with the mutex held.
    const Queues& current() {
        if (queuesOfParent) {
            abandonQueuesOfParent();
            auto restarted = std::make_shared<std::vector<Queue>>();
            for (const Queue& queue : *queues) restarted->push_back(makeQueue(queue.sink->logger()));
            queues = std::move(restarted);
            queuesOfParent = false;
        }
        return queues;
    }

    // The queues go once every message logged so far is handled, when the last thread that still holds them
    // lets go; messages logged later reach no logger. Those of a parent process are left as they are.
    void endQueues() {
        Queues ended;
        {
            std::lock_guard lock(mutex);
            if (queuesOfParent) return;
            ended = std::exchange(queues, std::make_shared<std::vector<Queue>>());
        }
    }

    Queues snapshot() {
        std::lock_guard lock(mutex);
        return current();
    }

    const char* keep(const std::string& text) {
        std::lock_guard lock(textsMutex);
        return texts.insert(text).first->c_str();
    }

    // Both locks are held across fork(), so the child never inherits one held by a thread it does not have.
    static void beforeFork() {
        Impl& impl = *shared().impl_;
        impl.mutex.lock();
        impl.textsMutex.lock();
    }
    static void afterForkInParent() {
        Impl& impl = *shared().impl_;
        impl.textsMutex.unlock();
        impl.mutex.unlock();
    }
    static void afterForkInChild() {
        Impl& impl = *shared().impl_;
        impl.queuesOfParent = !impl.queues->empty();
        impl.textsMutex.unlock();
        impl.mutex.unlock();
    }
};

// Never destroyed: threads of the host program may still log while the process exits. exit() ends the queues
// only, so that what was logged before still reaches the loggers, and the sockets of loggers that live on get
// a short while to send what they were handed.
LogDispatcher& LogDispatcher::shared() {
    static LogDispatcher& dispatcher = *new LogDispatcher;
    struct QueuesEndedAtExit {
        ~QueuesEndedAtExit() {
            dispatcher.impl_->endQueues();
            SocketQueue::finishCurrent();
        }
    };
    static const QueuesEndedAtExit queuesEndedAtExit;
    return dispatcher;
}

LogDispatcher::LogDispatcher() : impl_(std::make_unique<Impl>()) {
    pthread_atfork(&Impl::beforeFork, &Impl::afterForkInParent, &Impl::afterForkInChild);
}

LogDispatcher::~LogDispatcher() = default;

void LogDispatcher::add(std::shared_ptr<Logger> logger) {
    if (!logger) return;
    Queue queue = makeQueue(std::move(logger));
    std::lock_guard lock(impl_->mutex);
    auto queues = std::make_shared<std::vector<Queue>>(*impl_->current());
    queues->push_back(std::move(queue));
    impl_->queues = std::move(queues);
}

void LogDispatcher::remove(const std::shared_ptr<Logger>& logger) {
    Queues removed;
    std::lock_guard lock(impl_->mutex);
    auto queues = std::make_shared<std::vector<Queue>>(*impl_->current());
    std::erase_if(*queues, [&](const Queue& queue) { return queue.sink->logger() == logger; });
    // The old list goes once the lock is released: a removed queue's end waits for its messages.
    removed = std::exchange(impl_->queues, std::move(queues));
}

void LogDispatcher::log(LogFlag flag, std::string message, CallSite callSite) {
    auto queues = impl_->snapshot();
    if (queues->empty()) return;
    spdlog::source_loc source{impl_->keep(callSite.file), static_cast<int>(callSite.line),
                              callSite.function ? impl_->keep(*callSite.function) : nullptr};
    auto time = std::chrono::system_clock::now();
    // The text goes in as the message itself, never as a format: "%" and "{}" reach the loggers unchanged.
    spdlog::string_view_t text(message.data(), message.size());
    for (const Queue& queue : *queues) queue.logger->log(time, source, levelOf(flag), text);
}

void LogDispatcher::flush() {
    auto queues = impl_->snapshot();
    std::vector<std::uint64_t> marks;
    for (const Queue& queue : *queues) {
        marks.push_back(queue.sink->requestFlush());
        queue.logger->flush();
    }
    for (std::size_t index = 0; index < queues->size(); ++index) (*queues)[index].sink->waitForFlushes(marks[index]);
}
