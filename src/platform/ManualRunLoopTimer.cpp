#include "platform/ManualRunLoopTimer.h"

#include "platform/ManualRunLoop.h"

void ManualRunLoopTimer::Tick::operator()() const {
    if (!timer->isValid()) return;
    (*task)(*timer);
    // The clock stands at this tick's due time, so the next one falls exactly one interval later.
    if (timer->isValid()) runLoop->dispatchAfter(interval, *this);
}

void ManualRunLoopTimer::invalidate() {
    valid_.store(false);
}

bool ManualRunLoopTimer::isValid() const {
    return valid_.load();
}

bool ManualRunLoopTimer::isInvalidatedTick(const std::function<void()>& task) {
    const Tick* tick = task.target<Tick>();
    return tick != nullptr && !tick->timer->isValid();
}
