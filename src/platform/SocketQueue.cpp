#include "platform/SocketQueue.h"

#include <chrono>
#include <mutex>
#include <string>

#include <pthread.h>

#include "platform/Console.h"
#include "platform/OpenSslThreadState.h"

namespace {

struct Current {
    std::mutex mutex;
    std::weak_ptr<SocketQueue> queue;
};

Current& current() {
    // Never destroyed: a socket may still be made while other static objects are torn down at exit.
    // It holds no thread and no strong reference, so nothing of it outlives its use.
    static Current& instance = *new Current;
    // The lock is held across fork(), so that the child never inherits it held by a thread it does not have.
    static const int registered = pthread_atfork([] { instance.mutex.lock(); }, [] { instance.mutex.unlock(); },
                                                 [] { instance.mutex.unlock(); });
    static_cast<void>(registered);
    return instance;
}

}  // namespace

std::shared_ptr<SocketQueue> SocketQueue::shared() {
    Current& shared = current();
    std::lock_guard lock(shared.mutex);
    std::shared_ptr<SocketQueue> queue = shared.queue.lock();
    if (!queue || !queue->ownedByThisProcess()) {
        queue.reset(new SocketQueue);
        shared.queue = queue;
    }
    return queue;
}

void SocketQueue::finishCurrent() {
    std::shared_ptr<SocketQueue> queue;
    {
        Current& shared = current();
        std::lock_guard lock(shared.mutex);
        queue = shared.queue.lock();
    }
    if (queue && queue->ownedByThisProcess()) queue->finish();
}

SocketQueue::SocketQueue() : work_(asio::make_work_guard(context_)), thread_([this] { run(); }) {}

// The last holder is a socket's owner, never a handler, so this never runs on the queue's own thread.
// Lines still queued get a short while to go out; a collector that cannot be reached must not hold up
// the end of the program (or of the program that loaded the plug-in).
SocketQueue::~SocketQueue() {
    finish();
    context_.stop();
    if (thread_.joinable()) thread_.join();
}

// A thread whose work is done only ends, but its end leaves OpenSSL: at exit that must not run beside the
// clean-up that OpenSSL registers with atexit() when the program started it first, so the thread is waited for.
void SocketQueue::finish() {
    work_.reset();
    bool ended = false;
    {
        std::unique_lock lock(finishMutex_);
        ended = finishedCondition_.wait_for(lock, std::chrono::seconds(2), [this] { return finished_; });
    }
    if (ended && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void SocketQueue::run() {
    // TLS connections to the log collectors are made on this thread.
    OpenSslThreadState::enterThisThread();
    for (;;) {
        try {
            context_.run();
            std::lock_guard lock(finishMutex_);
            finished_ = true;
            finishedCondition_.notify_all();
            return;
        } catch (const std::exception& error) {
            printComplaint("SocketQueue", std::string("handler failed: ") + error.what());
        }
    }
}
