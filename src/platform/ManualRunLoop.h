#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/RunLoop.h"

// A run loop whose clock moves only when told: advance() runs, in time order, every task and timer tick
// that falls due, each with the clock set to its own moment.
class ManualRunLoop : public RunLoop {
public:
    explicit ManualRunLoop(Clock::time_point start = Clock::now());

    Clock::time_point now() const override;
    void post(std::function<void()> task) override;
    void dispatchAfter(Duration delay, std::function<void()> task) override;
    std::shared_ptr<Timer> scheduleRepeating(Duration interval, std::function<void(Timer&)> task) override;

    void advance(Duration by);
    // Runs what is due now, including what those tasks post; answers how many tasks ran.
    std::size_t runUntilIdle();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    Clock::time_point now_;
    std::uint64_t sequence_ = 0;
    std::multimap<std::pair<Clock::time_point, std::uint64_t>, std::function<void()>> queue_;
    bool runOne(Clock::time_point limit);
};
