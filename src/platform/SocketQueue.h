#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <asio.hpp>

// The I/O context that the process's sockets run on, served by one background thread, so handlers of all
// sockets run one at a time. Every socket holds the queue: it lives while any socket does, and when the
// last one goes it lets the work still queued finish (for a short while at most) and ends its thread. Nothing of it is left running
// when the process exits or the plug-in is unloaded.
class SocketQueue {
public:
    // The queue that sockets share; a new one (with its thread) when no socket holds one.
    static std::shared_ptr<SocketQueue> shared();

    ~SocketQueue();
    SocketQueue(const SocketQueue&) = delete;
    SocketQueue& operator=(const SocketQueue&) = delete;

    asio::io_context& context() { return context_; }

private:
    SocketQueue();
    void run();

    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    std::mutex finishMutex_;
    std::condition_variable finishedCondition_;
    bool finished_ = false;
};
