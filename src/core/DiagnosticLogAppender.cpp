#include "core/DiagnosticLogAppender.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// How long a waiting caller watches for its turn before it sleeps: several writes below the cap, so that nearly
// every wait there ends without the caller being put to sleep and woken again, which costs more than a write.
// A trim takes longer, and its waiters sleep.
constexpr auto watchTime = std::chrono::microseconds(50);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A caller's line and, once written, its outcome; it lives on the caller's stack while the caller waits. Each
// waiting caller is woken alone, and only when its turn comes: its line written, or the queue to write.
class PendingLine {
public:
    enum Turn { waiting, written, leading };

    explicit PendingLine(std::string line) : text(std::move(line)) {}

    Turn await();
    void give(Turn turn);

    std::string text;
    DiagnosticLogFile::Failure outcome;

private:
    std::atomic<Turn> turn_{waiting};
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Ends by taking the line's mutex, which the giver holds until it is done with the line: the caller may then
// drop the line.
PendingLine::Turn PendingLine::await() {
    const auto until = std::chrono::steady_clock::now() + watchTime;
    while (turn_.load(std::memory_order_acquire) == waiting && std::chrono::steady_clock::now() < until) relax();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return turn_.load(std::memory_order_acquire) != waiting; });
    return turn_.load(std::memory_order_relaxed);
}

void PendingLine::give(Turn turn) {
    std::lock_guard lock(mutex_);
    turn_.store(turn, std::memory_order_release);
    changed_.notify_one();
}

}  // namespace

struct DiagnosticLogAppender::State {
    State(const std::filesystem::path& path, std::uintmax_t cap) : file(path, cap) {}

    DiagnosticLogFile::Failure append(std::string line);
    void writeQueued(std::unique_lock<std::mutex>& lock, const PendingLine& writer);
    void write(const std::vector<PendingLine*>& batch);
    bool quiet();

    const pid_t process = getpid();
    std::mutex mutex;
    std::vector<PendingLine*> queue;
    // From the start of a write until the queue is empty after one: the lead passes from writer to writer.
    bool writing = false;
    // Used outside the lock, by the one caller that is writing.
    DiagnosticLogFile file;
};

DiagnosticLogFile::Failure DiagnosticLogAppender::State::append(std::string line) {
    PendingLine mine(std::move(line));
    std::unique_lock lock(mutex);
    queue.push_back(&mine);
    if (writing) {
        lock.unlock();
        if (mine.await() == PendingLine::written) return std::move(mine.outcome);
        lock.lock();
    }
    writing = true;
    writeQueued(lock, mine);
    return std::move(mine.outcome);
}

// The lead passes to the first caller that queued meanwhile before the others are let go, so that the next
// write starts as soon as it can.
void DiagnosticLogAppender::State::writeQueued(std::unique_lock<std::mutex>& lock, const PendingLine& writer) {
    std::vector<PendingLine*> batch;
    batch.swap(queue);
    lock.unlock();
    write(batch);
    lock.lock();
    PendingLine* next = queue.empty() ? nullptr : queue.front();
    writing = next != nullptr;
    lock.unlock();
    if (next) next->give(PendingLine::leading);
    for (PendingLine* line : batch) {
        if (line != &writer) line->give(PendingLine::written);
    }
}

// The waiting callers are let go whatever happens here.
void DiagnosticLogAppender::State::write(const std::vector<PendingLine*>& batch) {
    try {
        std::vector<std::string> lines;
        lines.reserve(batch.size());
        for (PendingLine* line : batch) lines.push_back(std::move(line->text));
        std::vector<DiagnosticLogFile::Failure> outcomes = file.append(lines);
        for (std::size_t index = 0; index < batch.size(); ++index) batch[index]->outcome = std::move(outcomes[index]);
    } catch (const std::exception& error) {
        for (PendingLine* line : batch) line->outcome = error.what();
    }
}

// Whether no thread of the parent was at work here when the process was forked: only then can its state be
// read. In the child no other thread of the parent runs, so a mutex found locked stays so and is not waited on.
bool DiagnosticLogAppender::State::quiet() {
    if (!mutex.try_lock()) return false;
    const bool idle = !writing;
    mutex.unlock();
    return idle;
}

DiagnosticLogAppender::DiagnosticLogAppender(std::filesystem::path file, std::uintmax_t cap)
    : file_(std::move(file)), cap_(cap), state_(new State(file_, cap_)) {}

DiagnosticLogAppender::~DiagnosticLogAppender() { delete state_.load(); }

DiagnosticLogFile::Failure DiagnosticLogAppender::append(std::string line) {
    return stateOfThisProcess().append(std::move(line));
}

// The parent's state is left as the fork found it, perhaps in the middle of a write, and the child makes its
// own: the parent's waiting callers do not exist here, and its lock file description, flock lock included, is
// the parent's to release. Inherited descriptors are closed when no write was under way, so that the child does
// not keep them; otherwise they are left (they close on exec), since their state cannot be trusted.
DiagnosticLogAppender::State& DiagnosticLogAppender::stateOfThisProcess() {
    State* current = state_.load();
    const pid_t process = getpid();
    if (current->process == process) return *current;
    auto* fresh = new State(file_, cap_);
    if (!state_.compare_exchange_strong(current, fresh)) {
        delete fresh;
        return *current;
    }
    if (current->quiet()) current->file.abandonAfterFork();
    return *fresh;
}
