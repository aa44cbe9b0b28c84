#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <asio.hpp>

// The I/O context that the process's sockets run on, served by one background thread, so handlers of all
// sockets run one at a time. Every socket holds the queue: it lives while any socket does, and when the
// last one goes it lets the work still queued finish (for a short while at most) and ends its thread. Sockets
// that live until the process ends keep their queue: finishCurrent() does the same for it at exit.
//
// A child process made by fork() has none of its parent's threads: it gets a queue of its own, and a socket
// made before the fork must leave the parent's queue untouched there (its locks may have been held by the
// parent's threads at the fork).
class SocketQueue {
public:
    // The queue that sockets share; a new one (with its thread) when no socket of this process holds one.
    static std::shared_ptr<SocketQueue> shared();
    // At the end of the process: the work still queued on this process's queue gets a short while to finish,
    // and the thread ends. The queue stays for the sockets that hold it; what they hand in later is dropped.
    static void finishCurrent();

    ~SocketQueue();
    SocketQueue(const SocketQueue&) = delete;
    SocketQueue& operator=(const SocketQueue&) = delete;

    asio::io_context& context() { return context_; }
    // False in a child process made by fork() after the queue was made.
    bool ownedByThisProcess() const { return owner_ == getpid(); }

private:
    SocketQueue();
    void run();
    void finish();

    const pid_t owner_ = getpid();
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
    std::mutex finishMutex_;
    std::condition_variable finishedCondition_;
    bool finished_ = false;
};
