#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "platform/RunLoop.h"

class ManualRunLoop;

// A repeating timer of ManualRunLoop. Its next tick waits in the run loop's queue as a Tick task, which
// the run loop recognises, so that the tick of an invalidated timer is neither run nor counted as pending.
class ManualRunLoopTimer : public Timer {
public:
    struct Tick {
        ManualRunLoop* runLoop;
        std::shared_ptr<ManualRunLoopTimer> timer;
        RunLoop::Duration interval;
        std::shared_ptr<std::function<void(Timer&)>> task;

        void operator()() const;
    };

    void invalidate() override;
    bool isValid() const override;

    static bool isInvalidatedTick(const std::function<void()>& task);

private:
    std::atomic<bool> valid_{true};
};
