#include "platform/CurlHandlePool.h"

#include <pthread.h>

#include <algorithm>
#include <thread>

// Handed back to the pool when its thread ends; a thread that never sent anything has none.
struct CurlHandlePool::KeptHandle {
    CURL* handle = nullptr;

    KeptHandle() = default;
    KeptHandle(const KeptHandle&) = delete;
    KeptHandle& operator=(const KeptHandle&) = delete;
    ~KeptHandle() {
        if (handle != nullptr) shared().give(handle);
    }
};

// Never destroyed: threads end, and give their handles back, at any time, also while the process exits and
// after its static objects are gone. close() is what ends the pool's use at exit.
CurlHandlePool& CurlHandlePool::shared() {
    static CurlHandlePool* const pool = new CurlHandlePool;
    return *pool;
}

CurlHandlePool::CurlHandlePool() {
    pthread_atfork(&CurlHandlePool::beforeFork, &CurlHandlePool::afterForkInParent, &CurlHandlePool::afterForkInChild);
}

CurlHandlePool::KeptHandle& CurlHandlePool::keptHandle() {
    thread_local KeptHandle kept;
    return kept;
}

CURL* CurlHandlePool::handleOfThisThread() {
    KeptHandle& kept = keptHandle();
    if (kept.handle == nullptr) kept.handle = take();
    return kept.handle;
}

CURL* CurlHandlePool::take() {
    CurlShare* share = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return nullptr;
        ++taken_;
        if (!idle_.empty()) {
            CURL* handle = idle_.back();
            idle_.pop_back();
            return handle;
        }
        if (!share_) share_ = std::make_unique<CurlShare>();
        share = share_.get();
    }
    // Made outside the lock; the share stays, as close() keeps it while a handle is taken.
    CURL* handle = makeHandle(share);
    if (handle == nullptr) {
        std::lock_guard lock(mutex_);
        --taken_;
    }
    return handle;
}

CURL* CurlHandlePool::makeHandle(CurlShare* share) {
    CURL* handle = curl_easy_init();
    if (handle != nullptr && share->handle() != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, share->handle());
    return handle;
}

std::size_t CurlHandlePool::idleBound() {
    static const std::size_t bound = std::max(1u, std::thread::hardware_concurrency());
    return bound;
}

// The last handed back is the first taken again: its connections are the likeliest to be still open.
void CurlHandlePool::give(CURL* handle) {
    {
        std::lock_guard lock(mutex_);
        // After close() the process is ending: cleaning the handle up could race with the TLS library's own
        // clean-up at exit, and the system closes its connections anyway.
        if (closed_) return;
        if (idle_.size() < idleBound()) {
            --taken_;
            idle_.push_back(handle);
            return;
        }
    }
    // Outside the lock, as closing connections takes a while; still counted as taken, so that close() keeps
    // the share the handle uses until it is gone.
    curl_easy_cleanup(handle);
    std::lock_guard lock(mutex_);
    --taken_;
}

void CurlHandlePool::close() {
    std::vector<CURL*> idle;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        idle.swap(idle_);
    }
    for (CURL* handle : idle) curl_easy_cleanup(handle);
    std::lock_guard lock(mutex_);
    // A thread that still runs keeps its handle, and the handle the share.
    if (taken_ == 0) share_.reset();
}

// The mutex is held across fork(), so that the child never inherits it locked by a thread it does not have.
void CurlHandlePool::beforeFork() { shared().mutex_.lock(); }
void CurlHandlePool::afterForkInParent() { shared().mutex_.unlock(); }

// Every handle in the child is the parent's, and so are their TLS connections: using one, or even cleaning it
// up (which says goodbye on the connection), would corrupt the parent's stream. They are abandoned untouched,
// with the share, whose locks may be held by threads that the child does not have; the child makes its own.
void CurlHandlePool::afterForkInChild() {
    CurlHandlePool& pool = shared();
    keptHandle().handle = nullptr;
    pool.idle_.clear();
    static_cast<void>(pool.share_.release());
    pool.taken_ = 0;
    pool.mutex_.unlock();
}
