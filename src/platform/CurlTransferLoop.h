#pragma once

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/CurlTransfer.h"

// The one thread that drives every transfer of a process on one multi handle, so that connections,
// TLS sessions and resolved names are kept and reused across requests, and many requests run at once.
class CurlTransferLoop {
public:
    CurlTransferLoop();
    ~CurlTransferLoop();
    CurlTransferLoop(const CurlTransferLoop&) = delete;
    CurlTransferLoop& operator=(const CurlTransferLoop&) = delete;

    // Hands the transfer to the thread; once the loop has ended it fails at once.
    void enqueue(std::unique_ptr<CurlTransfer> transfer);

    // Ends the thread; every transfer still queued or running fails. Answers false when the thread has not
    // ended within `grace` (a completion that does not return): the thread then still uses this object,
    // so the caller must leak it rather than destroy it.
    bool stop(std::chrono::milliseconds grace);

private:
    bool runsOnThisThread() const;
    void run();
    void startQueued();
    void finishDone();
    void failEverything();
    std::optional<std::deque<std::unique_ptr<CurlTransfer>>> takeIncomingOrFinish();

    CURLM* multi_ = nullptr;
    std::map<CURL*, std::unique_ptr<CurlTransfer>> running_;  // only the loop's thread touches it

    mutable std::mutex mutex_;
    std::condition_variable finishedChanged_;
    std::deque<std::unique_ptr<CurlTransfer>> incoming_;
    bool stopping_ = false;
    bool finished_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};
