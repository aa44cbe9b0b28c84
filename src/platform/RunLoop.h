#pragma once

#include <chrono>
#include <functional>
#include <memory>

class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main queue with its clock and timers. The application runs it on its event loop; tests use
// ManualRunLoop and move its clock by hand.
class RunLoop {
public:
    using Clock = std::chrono::system_clock;
    using Duration = std::chrono::milliseconds;

    virtual ~RunLoop() = default;

    // The run loop of the main thread, installed once at start-up (or by a test).
    static RunLoop& main();
    static void setMain(RunLoop* runLoop);

    virtual Clock::time_point now() const = 0;
    // Runs the task on the main queue as soon as it is free, never inside this call.
    virtual void post(std::function<void()> task) = 0;
    virtual void dispatchAfter(Duration delay, std::function<void()> task) = 0;
    // Fires every `interval` until invalidated; the timer is handed to the task so it can stop itself.
    virtual std::shared_ptr<Timer> scheduleRepeating(Duration interval, std::function<void(Timer&)> task) = 0;
};
