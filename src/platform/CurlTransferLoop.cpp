#include "platform/CurlTransferLoop.h"

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <utility>

#include "platform/OpenSslThreadState.h"

namespace {

constexpr int idlePollMilliseconds = 1000;
const char* const closedDescription = "The HTTP session was closed";

// Signals meant for the host program must never land on a thread it does not know about; a write on a
// socket the peer has closed must give an error, not SIGPIPE. The new thread inherits the blocked set.
template <typename Body>
std::thread startWithSignalsBlocked(Body body) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        std::thread thread(std::move(body));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return thread;
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
}

}  // namespace

CurlTransferLoop::CurlTransferLoop() : multi_(curl_multi_init()) {
    if (multi_ == nullptr) {
        finished_ = true;
        return;
    }
    try {
        thread_ = startWithSignalsBlocked([this] { run(); });
        threadId_ = thread_.get_id();
    } catch (const std::system_error&) {
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
        finished_ = true;
    }
}

CurlTransferLoop::~CurlTransferLoop() {
    if (thread_.joinable()) stop(std::chrono::milliseconds::max());
}

bool CurlTransferLoop::runsOnThisThread() const {
    return std::this_thread::get_id() == threadId_;
}

void CurlTransferLoop::enqueue(std::unique_ptr<CurlTransfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            incoming_.push_back(std::move(transfer));
            // Under the lock, so the thread cannot clean the multi handle up between the check and the call.
            curl_multi_wakeup(multi_);
            return;
        }
    }
    transfer->fail(closedDescription);
}

bool CurlTransferLoop::stop(std::chrono::milliseconds grace) {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    if (!finished_) curl_multi_wakeup(multi_);
    if (!thread_.joinable()) return true;
    if (runsOnThisThread()) {
        thread_.detach();
        return false;
    }
    const bool ended = grace == std::chrono::milliseconds::max()
                           ? (finishedChanged_.wait(lock, [this] { return finished_; }), true)
                           : finishedChanged_.wait_for(lock, grace, [this] { return finished_; });
    lock.unlock();
    if (ended)
        thread_.join();
    else
        thread_.detach();
    return ended;
}

void CurlTransferLoop::run() {
    // The transfers' TLS handshakes are made on this thread.
    OpenSslThreadState::enterThisThread();
    for (;;) {
        startQueued();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        int stillRunning = 0;
        curl_multi_perform(multi_, &stillRunning);
        finishDone();
        curl_multi_poll(multi_, nullptr, 0, idlePollMilliseconds, nullptr);
    }
    failEverything();
}

void CurlTransferLoop::startQueued() {
    std::deque<std::unique_ptr<CurlTransfer>> batch;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        batch.swap(incoming_);
    }
    for (auto& transfer : batch) {
        if (auto problem = transfer->prepare()) {
            transfer->fail(*problem);
            continue;
        }
        if (CURLMcode code = curl_multi_add_handle(multi_, transfer->handle()); code != CURLM_OK) {
            transfer->fail(curl_multi_strerror(code));
            continue;
        }
        CURL* handle = transfer->handle();
        running_.emplace(handle, std::move(transfer));
    }
}

void CurlTransferLoop::finishDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* handle = message->easy_handle;
        const CURLcode result = message->data.result;
        curl_multi_remove_handle(multi_, handle);
        auto found = running_.find(handle);
        if (found == running_.end()) continue;
        std::unique_ptr<CurlTransfer> transfer = std::move(found->second);
        running_.erase(found);
        transfer->complete(result);
    }
}

// Completions may ask for more requests while the loop closes; those fail too, until nothing is left.
void CurlTransferLoop::failEverything() {
    for (auto& [handle, transfer] : running_) curl_multi_remove_handle(multi_, handle);
    auto running = std::move(running_);
    running_.clear();
    for (auto& [handle, transfer] : running) transfer->fail(closedDescription);
    while (auto batch = takeIncomingOrFinish()) {
        for (auto& transfer : *batch) transfer->fail(closedDescription);
    }
    finishedChanged_.notify_all();
}

// The check for an empty queue and the end of the loop are one step, so no transfer slips in between.
std::optional<std::deque<std::unique_ptr<CurlTransfer>>> CurlTransferLoop::takeIncomingOrFinish() {
    std::lock_guard lock(mutex_);
    if (!incoming_.empty()) return std::exchange(incoming_, {});
    finished_ = true;
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
    return std::nullopt;
}
