#include "platform/SocketQueue.h"

#include <chrono>
#include <cstdio>
#include <mutex>

namespace {

struct Current {
    std::mutex mutex;
    std::weak_ptr<SocketQueue> queue;
};

}  // namespace

std::shared_ptr<SocketQueue> SocketQueue::shared() {
    // Never destroyed: a socket may still be made while other static objects are torn down at exit.
    // It holds no thread and no strong reference, so nothing of it outlives its use.
    static Current& current = *new Current;
    std::lock_guard lock(current.mutex);
    std::shared_ptr<SocketQueue> queue = current.queue.lock();
    if (!queue) {
        queue.reset(new SocketQueue);
        current.queue = queue;
    }
    return queue;
}

SocketQueue::SocketQueue() : work_(asio::make_work_guard(context_)), thread_([this] { run(); }) {}

// The last holder is a socket's owner, never a handler, so this never runs on the queue's own thread.
// Lines still queued get a short while to go out; a collector that cannot be reached must not hold up
// the end of the program (or of the program that loaded the plug-in).
SocketQueue::~SocketQueue() {
    work_.reset();
    {
        std::unique_lock lock(finishMutex_);
        finishedCondition_.wait_for(lock, std::chrono::seconds(2), [this] { return finished_; });
    }
    context_.stop();
    thread_.join();
}

void SocketQueue::run() {
    for (;;) {
        try {
            context_.run();
            std::lock_guard lock(finishMutex_);
            finished_ = true;
            finishedCondition_.notify_all();
            return;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "[SocketQueue] handler failed: %s\n", error.what());
        }
    }
}
