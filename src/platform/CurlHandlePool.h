#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CurlShare.h"

// The easy handles that requests run with on their callers' threads. A thread takes one on its first request
// and keeps it while it lives, so that its connections stay open from one request to the next; when the thread
// ends the handle comes back here, connections and all, for the next new thread. Only as many handles stay
// idle as the machine has processors (idleBound()): a burst of many threads would otherwise leave one idle
// handle, and its open sockets, per thread of the burst for the rest of the process, and a host with the usual
// limit of file descriptors would run out of them. A handle given back beyond the bound is cleaned up, its
// connections closed. Every handle shares the process's TLS sessions and resolved names. The mutex is only held
// to take or give back a handle: threads never wait for one another's requests.
class CurlHandlePool {
public:
    static CurlHandlePool& shared();

    // The calling thread's handle; null once the pool is closed or when libcurl cannot make one.
    CURL* handleOfThisThread();

    // The most idle handles kept: the number of processors, at least one.
    static std::size_t idleBound();

    // At the end of the process: idle handles are cleaned up (their connections closed), and handles that
    // threads give back later are left as they are.
    void close();

    CurlHandlePool(const CurlHandlePool&) = delete;
    CurlHandlePool& operator=(const CurlHandlePool&) = delete;

private:
    struct KeptHandle;
    static KeptHandle& keptHandle();

    CurlHandlePool();
    CURL* take();
    CURL* makeHandle(CurlShare* share);
    void give(CURL* handle);

    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    std::mutex mutex_;
    std::vector<CURL*> idle_;
    std::unique_ptr<CurlShare> share_;
    std::size_t taken_ = 0;
    bool closed_ = false;
};
