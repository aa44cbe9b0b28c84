#include "core/DiagnosticLogWriter.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Console.h"
#include "platform/DateFormatter.h"

namespace {

constexpr const char* writeErrorPrefix = "Error al escribir en el archivo de registro: ";

// A few thousand lines or a few mebibytes: bursts never wait, and memory stays small.
constexpr std::size_t maxQueuedLines = 4096;
constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;

constexpr auto finalWaitLimit = std::chrono::seconds(2);

// Lines come in bursts (a signature writes a few before its request and a few after): for this long after a
// batch the thread looks for more by itself, so that callers in a busy stretch never pay for waking it.
constexpr auto lingerTime = std::chrono::milliseconds(2);

// After this long without a line the kept copy of a full file goes.
constexpr auto quietTime = std::chrono::seconds(1);

// A line as handed in: whole, or still to be dated.
struct QueuedLine {
    std::optional<std::chrono::system_clock::time_point> date;
    std::string text;

    std::string written() && {
        if (!date) return std::move(text);
        return "[" + localizedMediumDateTime(*date) + text;
    }
};

}  // namespace

struct DiagnosticLogWriter::State : std::enable_shared_from_this<State> {
    // Made anew in a forked child: the parent's threads may have been waiting on the condition, and a
    // condition variable whose waiters no longer exist can block the thread that signals it.
    struct Coordination {
        std::mutex mutex;
        std::condition_variable changed;
    };

    // Every writer alive in the process, for the fork handlers.
    struct Registry {
        std::mutex mutex;
        std::vector<State*> states;
    };

    State(std::filesystem::path path, std::uintmax_t cap, LogReplacement replacement);
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void append(QueuedLine line);
    void flush();
    bool stop();
    void run();
    void waitForLines(std::unique_lock<std::mutex>& lock);
    void writeBatch(std::vector<QueuedLine>& batch);
    bool hasRoomFor(const QueuedLine& line) const;

    void holdForFork();
    void restartInChild();
    static Registry& registry();
    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    std::unique_ptr<Coordination> sync = std::make_unique<Coordination>();
    std::vector<QueuedLine> queue;
    std::size_t queuedBytes = 0;
    std::uint64_t handedIn = 0;
    // Lines written or reported as failed.
    std::uint64_t finished = 0;
    bool writing = false;
    bool stopping = false;
    // The thread waits for a caller to wake it, which only the first line after a quiet while does.
    bool sleeping = false;
    // A caller waits for the queue (a flush, or no room left): the thread must not linger.
    bool urgent = false;
    std::unique_ptr<std::thread> thread;
    // Used by the thread alone, outside the lock.
    DiagnosticLogFile file;
};

DiagnosticLogWriter::State::State(std::filesystem::path path, std::uintmax_t cap, LogReplacement replacement)
    : file(std::move(path), cap, replacement) {
    Registry& writers = registry();
    std::lock_guard lock(writers.mutex);
    writers.states.push_back(this);
}

DiagnosticLogWriter::State::~State() {
    Registry& writers = registry();
    std::lock_guard lock(writers.mutex);
    std::erase(writers.states, this);
}

bool DiagnosticLogWriter::State::hasRoomFor(const QueuedLine& line) const {
    return queue.empty() || (queue.size() < maxQueuedLines && queuedBytes + line.text.size() <= maxQueuedBytes);
}

void DiagnosticLogWriter::State::append(QueuedLine line) {
    std::unique_lock lock(sync->mutex);
    if (!hasRoomFor(line)) {
        urgent = true;
        sync->changed.notify_all();
        sync->changed.wait(lock, [&] { return hasRoomFor(line); });
    }
    if (!thread) thread = std::make_unique<std::thread>([self = shared_from_this()] { self->run(); });
    queuedBytes += line.text.size();
    queue.push_back(std::move(line));
    ++handedIn;
    if (sleeping) sync->changed.notify_all();
}

void DiagnosticLogWriter::State::flush() {
    std::unique_lock lock(sync->mutex);
    const std::uint64_t target = handedIn;
    if (finished >= target) return;
    urgent = true;
    sync->changed.notify_all();
    sync->changed.wait(lock, [&] { return finished >= target; });
}

// Whether every line handed in was dealt with in time; the thread is told to end either way.
bool DiagnosticLogWriter::State::stop() {
    std::unique_lock lock(sync->mutex);
    const std::uint64_t target = handedIn;
    urgent = true;
    sync->changed.notify_all();
    const bool finishedInTime = sync->changed.wait_for(lock, finalWaitLimit, [&] { return finished >= target; });
    stopping = true;
    sync->changed.notify_all();
    return finishedInTime;
}

void DiagnosticLogWriter::State::run() {
    Coordination& coordination = *sync;
    std::vector<QueuedLine> batch;
    std::unique_lock lock(coordination.mutex);
    for (;;) {
        waitForLines(lock);
        if (queue.empty()) return;
        batch.swap(queue);
        queuedBytes = 0;
        urgent = false;
        writing = true;
        coordination.changed.notify_all();
        lock.unlock();
        writeBatch(batch);
        lock.lock();
        writing = false;
        finished += batch.size();
        batch.clear();
        coordination.changed.notify_all();
    }
}

// Called with the lock held; returns with lines queued, or on the way out.
void DiagnosticLogWriter::State::waitForLines(std::unique_lock<std::mutex>& lock) {
    Coordination& coordination = *sync;
    if (!urgent && !stopping)
        coordination.changed.wait_for(lock, lingerTime, [&] { return urgent || stopping; });
    if (!queue.empty() || stopping) return;
    sleeping = true;
    if (!coordination.changed.wait_for(lock, quietTime, [&] { return !queue.empty() || stopping; })) {
        file.releaseImage();
        coordination.changed.wait(lock, [&] { return !queue.empty() || stopping; });
    }
    sleeping = false;
}

// Each line dropped is reported, as it would have been when written on its own.
void DiagnosticLogWriter::State::writeBatch(std::vector<QueuedLine>& batch) {
    DiagnosticLogFile::Failure failure;
    try {
        std::vector<std::string> lines;
        lines.reserve(batch.size());
        for (QueuedLine& line : batch) lines.push_back(std::move(line).written());
        failure = file.append(lines);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure) return;
    for (std::size_t line = 0; line < batch.size(); ++line) printFailure(*failure);
}

// No batch is under way when the child starts: it inherits no lock held for good and no half-written state.
void DiagnosticLogWriter::State::holdForFork() {
    std::unique_lock lock(sync->mutex);
    sync->changed.wait(lock, [&] { return !writing; });
    lock.release();
}

// The parent writes the lines it queued; the child writes only its own. The parent's thread does not run here
// and is not the child's to join, and the coordination it used stays locked: both are left as they are.
void DiagnosticLogWriter::State::restartInChild() {
    static_cast<void>(sync.release());
    sync = std::make_unique<Coordination>();
    queue.clear();
    queuedBytes = 0;
    finished = handedIn;
    sleeping = false;
    urgent = false;
    static_cast<void>(thread.release());
    file.abandonAfterFork();
}

DiagnosticLogWriter::State::Registry& DiagnosticLogWriter::State::registry() {
    // Never destroyed: the fork handlers cannot be removed, and writers may end during the exit.
    static Registry* const writers = [] {
        auto* made = new Registry;
        pthread_atfork(&State::beforeFork, &State::afterForkInParent, &State::afterForkInChild);
        return made;
    }();
    return *writers;
}

void DiagnosticLogWriter::State::beforeFork() {
    Registry& writers = registry();
    writers.mutex.lock();
    for (State* state : writers.states) state->holdForFork();
}

void DiagnosticLogWriter::State::afterForkInParent() {
    Registry& writers = registry();
    for (State* state : writers.states) state->sync->mutex.unlock();
    writers.mutex.unlock();
}

void DiagnosticLogWriter::State::afterForkInChild() {
    Registry& writers = registry();
    for (State* state : writers.states) state->restartInChild();
    writers.mutex.unlock();
}

DiagnosticLogWriter::DiagnosticLogWriter(std::filesystem::path file, std::uintmax_t cap, LogReplacement replacement)
    : state_(std::make_shared<State>(std::move(file), cap, replacement)) {}

// A thread still held up (by another process's lock, say) keeps the state it shares and ends by itself once
// the queue is written.
DiagnosticLogWriter::~DiagnosticLogWriter() {
    const bool finishedInTime = state_->stop();
    if (!state_->thread) return;
    if (finishedInTime) {
        state_->thread->join();
    } else {
        state_->thread->detach();
    }
}

void DiagnosticLogWriter::append(std::string line) { state_->append(QueuedLine{std::nullopt, std::move(line)}); }

void DiagnosticLogWriter::appendDated(std::chrono::system_clock::time_point when, std::string rest) {
    state_->append(QueuedLine{when, std::move(rest)});
}

void DiagnosticLogWriter::flush() { state_->flush(); }

void DiagnosticLogWriter::printFailure(const std::string& description) {
    printConsoleLine(writeErrorPrefix + description);
}
