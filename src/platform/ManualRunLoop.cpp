#include "platform/ManualRunLoop.h"

#include <algorithm>

#include "platform/ManualRunLoopTimer.h"

namespace {

// Foundation treats a timer interval of zero or less as a tiny positive one; here it is the clock's
// smallest step, so that a repeating timer can never keep advance() from ending.
constexpr RunLoop::Duration shortestInterval{1};

}  // namespace

ManualRunLoop::ManualRunLoop(Clock::time_point start) : now_(start) {}

RunLoop::Clock::time_point ManualRunLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualRunLoop::post(std::function<void()> task) {
    dispatchAfter(Duration::zero(), std::move(task));
}

void ManualRunLoop::dispatchAfter(Duration delay, std::function<void()> task) {
    std::lock_guard lock(mutex_);
    const auto due = now_ + std::max(delay, Duration::zero());
    queue_.emplace(std::make_pair(due, sequence_++), std::move(task));
}

std::shared_ptr<Timer> ManualRunLoop::scheduleRepeating(Duration interval, std::function<void(Timer&)> task) {
    auto timer = std::make_shared<ManualRunLoopTimer>();
    const Duration step = std::max(interval, shortestInterval);
    dispatchAfter(step, ManualRunLoopTimer::Tick{this, timer, step,
                                                 std::make_shared<std::function<void(Timer&)>>(std::move(task))});
    return timer;
}

void ManualRunLoop::advance(Duration by) {
    const Clock::time_point end = now() + std::max(by, Duration::zero());
    while (runOne(end)) {
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, end);
}

std::size_t ManualRunLoop::runUntilIdle() {
    std::size_t ran = 0;
    while (runOne(now())) ++ran;
    return ran;
}

std::size_t ManualRunLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(queue_.begin(), queue_.end(), [](const auto& entry) {
        return !ManualRunLoopTimer::isInvalidatedTick(entry.second);
    }));
}

// Takes the earliest entry due by `limit` and runs it without holding the mutex, so that the task may
// post, schedule or read the clock. Ticks of invalidated timers are dropped on the way.
bool ManualRunLoop::runOne(Clock::time_point limit) {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        for (;;) {
            if (queue_.empty() || queue_.begin()->first.first > limit) return false;
            auto entry = queue_.extract(queue_.begin());
            if (ManualRunLoopTimer::isInvalidatedTick(entry.mapped())) continue;
            now_ = std::max(now_, entry.key().first);
            task = std::move(entry.mapped());
            break;
        }
    }
    task();
    return true;
}
