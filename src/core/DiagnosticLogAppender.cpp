#include "core/DiagnosticLogAppender.h"

#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// A caller's line and, once written, its outcome; it lives on the caller's stack while the caller waits.
struct PendingLine {
    std::string text;
    DiagnosticLogFile::Failure outcome;
    bool done = false;
};

}  // namespace

struct DiagnosticLogAppender::State {
    State(const std::filesystem::path& path, std::uintmax_t cap) : file(path, cap) {}

    DiagnosticLogFile::Failure append(std::string line);
    void writeQueued(std::unique_lock<std::mutex>& lock);
    void write(const std::vector<PendingLine*>& batch);
    bool quiet();

    const pid_t process = getpid();
    std::mutex mutex;
    std::condition_variable written;
    std::vector<PendingLine*> queue;
    bool writing = false;
    // Used outside the lock, by the one caller that is writing.
    DiagnosticLogFile file;
};

DiagnosticLogFile::Failure DiagnosticLogAppender::State::append(std::string line) {
    PendingLine mine{std::move(line), std::nullopt};
    std::unique_lock lock(mutex);
    queue.push_back(&mine);
    written.wait(lock, [&] { return mine.done || !writing; });
    // A line not yet written is still queued, so whoever writes next writes it: this caller.
    if (!mine.done) writeQueued(lock);
    return std::move(mine.outcome);
}

void DiagnosticLogAppender::State::writeQueued(std::unique_lock<std::mutex>& lock) {
    std::vector<PendingLine*> batch;
    batch.swap(queue);
    writing = true;
    lock.unlock();
    write(batch);
    lock.lock();
    for (PendingLine* line : batch) line->done = true;
    writing = false;
    written.notify_all();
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
