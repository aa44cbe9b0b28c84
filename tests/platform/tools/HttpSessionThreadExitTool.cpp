// A thread that has sent a request ends only once the process is exiting, after the HTTP session has been torn
// down: giving its kept handle back then must not bring the process down.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/HttpSession.h"

namespace {

// Made before the session, so torn down after it: its destructor lets the sender end and waits for it.
class SenderEndingAtExit {
public:
    ~SenderEndingAtExit() {
        {
            std::lock_guard lock(mutex_);
            mayEnd_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        std::printf("ended\n");
        std::fflush(stdout);
    }

    // Returns once the request has been answered.
    void start(const char* url) {
        thread_ = std::thread([this, url] {
            HttpRequest request;
            request.url = url;
            auto [response, error] = HttpSession::shared().send(request);
            std::printf("sent: %ld\n", response ? response->statusCode : 0L);
            std::fflush(stdout);
            std::unique_lock lock(mutex_);
            sent_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return mayEnd_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return sent_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool sent_ = false;
    bool mayEnd_ = false;
    std::thread thread_;
};

SenderEndingAtExit sender;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: HttpSessionThreadExitTool <url>\n");
        return 2;
    }
    HttpSession::shared();
    sender.start(argv[1]);
    return 0;
}
