#include "qt/QtRunLoop.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>

namespace {

// A repeating Qt timer; invalidating it stops it for good, also from inside its own task.
class QtTimer : public Timer, public std::enable_shared_from_this<QtTimer> {
public:
    QtTimer(QObject* context, RunLoop::Duration interval, std::function<void(Timer&)> task)
        : timer_(new QTimer(context)), task_(std::move(task)) {
        timer_->setInterval(static_cast<int>(interval.count()));
        timer_->setTimerType(Qt::PreciseTimer);
    }
    ~QtTimer() override { invalidate(); }

    void start() {
        // The Qt timer keeps its owner alive only while it is valid, as a scheduled timer holds its target.
        QObject::connect(timer_, &QTimer::timeout, timer_, [self = shared_from_this()] { self->fire(); });
        timer_->start();
    }
    void invalidate() override {
        if (!timer_) return;
        QTimer* timer = timer_;
        timer_ = nullptr;
        timer->stop();
        // The connection holds this object: end it after the current tick has returned.
        timer->deleteLater();
    }
    bool isValid() const override { return timer_ != nullptr; }

private:
    void fire() {
        if (!timer_) return;
        const auto task = task_;
        task(*this);
    }

    QPointer<QTimer> timer_;
    std::function<void(Timer&)> task_;
};

}  // namespace

QtRunLoop::QtRunLoop() : context_(new QObject) {}

QtRunLoop::~QtRunLoop() { delete context_; }

RunLoop::Clock::time_point QtRunLoop::now() const { return Clock::now(); }

void QtRunLoop::post(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

void QtRunLoop::dispatchAfter(Duration delay, std::function<void()> task) {
    QTimer::singleShot(std::chrono::milliseconds(delay), Qt::PreciseTimer, context_, std::move(task));
}

std::shared_ptr<Timer> QtRunLoop::scheduleRepeating(Duration interval, std::function<void(Timer&)> task) {
    auto timer = std::make_shared<QtTimer>(context_, interval, std::move(task));
    timer->start();
    return timer;
}
