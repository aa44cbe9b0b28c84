#pragma once

#include <QObject>

#include "platform/RunLoop.h"

// The main queue on the Qt event loop: tasks run from the event loop of the thread that made the run loop,
// timers are Qt timers, the clock is the system clock.
class QtRunLoop : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    Clock::time_point now() const override;
    void post(std::function<void()> task) override;
    void dispatchAfter(Duration delay, std::function<void()> task) override;
    std::shared_ptr<Timer> scheduleRepeating(Duration interval, std::function<void(Timer&)> task) override;

private:
    QObject* context_;
};
