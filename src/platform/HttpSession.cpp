#include "platform/HttpSession.h"

#include <curl/curl.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "platform/CurlHandlePool.h"
#include "platform/CurlTransferLoop.h"

namespace {

// Long enough for transfers to be torn down, short enough that a stuck completion cannot hold the exit.
constexpr std::chrono::seconds shutdownGrace{5};

bool sameTextIgnoringCase(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Read on the caller's thread: the environment may be changed by the program, and reading it from the
// session's thread at the same time would race with that.
std::optional<std::string> trustedCertificatesFile() {
    const char* file = std::getenv("SSL_CERT_FILE");
    if (file == nullptr || *file == '\0') return std::nullopt;
    return std::string(file);
}

}  // namespace

std::optional<std::string> HttpResponse::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sameTextIgnoringCase(key, name)) return value;
    return std::nullopt;
}

struct HttpSession::Impl {
    std::mutex mutex;
    // Made on first use. In a child process made by fork() it stands for a thread that does not exist
    // there: the child handler abandons it (leaks it untouched) and the next use makes a fresh one.
    std::unique_ptr<CurlTransferLoop> loop;

    CurlTransferLoop& currentLoop() {
        std::lock_guard lock(mutex);
        if (!loop) loop = std::make_unique<CurlTransferLoop>();
        return *loop;
    }

    // The fork handlers hold the mutex across fork(), so the child never inherits it locked by a thread
    // that it does not have.
    static void beforeFork() { shared().impl_->mutex.lock(); }
    static void afterForkInParent() { shared().impl_->mutex.unlock(); }
    static void afterForkInChild() {
        Impl& impl = *shared().impl_;
        static_cast<void>(impl.loop.release());
        impl.mutex.unlock();
    }
};

// Never destroyed: threads of the host program may still send while the process exits. The plug-in stays
// mapped once loaded, so its session's thread never outlives its code; exit() only closes the session.
HttpSession& HttpSession::shared() {
    static HttpSession& session = *new HttpSession;
    struct ClosedAtExit {
        ~ClosedAtExit() { session.close(); }
    };
    static const ClosedAtExit closedAtExit;
    return session;
}

HttpSession::HttpSession() : impl_(std::make_unique<Impl>()) {
    // Never paired with curl_global_cleanup: the host program may use libcurl itself.
    static std::once_flag curlInitialised;
    std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    pthread_atfork(&Impl::beforeFork, &Impl::afterForkInParent, &Impl::afterForkInChild);
}

HttpSession::~HttpSession() = default;

void HttpSession::close() {
    CurlTransferLoop* loop = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        loop = impl_->loop.get();
    }
    // Not under the mutex: completions that run while the loop closes may still ask for requests. The loop
    // stays, ended or still ending, for those requests to fail on.
    if (loop != nullptr) static_cast<void>(loop->stop(shutdownGrace));
    CurlHandlePool::shared().close();
}

void HttpSession::dataTask(HttpRequest request, Completion completion) {
    auto transfer =
        std::make_unique<CurlTransfer>(std::move(request), std::move(completion), trustedCertificatesFile());
    impl_->currentLoop().enqueue(std::move(transfer));
}

std::pair<std::optional<HttpResponse>, std::optional<HttpError>> HttpSession::send(HttpRequest request) {
    CURL* handle = CurlHandlePool::shared().handleOfThisThread();
    if (handle == nullptr) return {std::nullopt, HttpError{"The request could not be created"}};
    std::pair<std::optional<HttpResponse>, std::optional<HttpError>> outcome;
    CurlTransfer transfer(
        std::move(request),
        [&outcome](std::optional<HttpResponse> response, std::optional<HttpError> error) {
            outcome = {std::move(response), std::move(error)};
        },
        trustedCertificatesFile(), handle);
    transfer.perform();
    return outcome;
}
