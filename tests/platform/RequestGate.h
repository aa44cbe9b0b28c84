#pragma once

#include <chrono>
#include <future>
#include <mutex>

// Lets server handlers hold a request until the test opens the gate; a generous guard ends the wait so
// that a fault fails the test instead of hanging it.
class RequestGate {
public:
    RequestGate() : opened_(promise_.get_future().share()) {}
    ~RequestGate() { open(); }
    RequestGate(const RequestGate&) = delete;
    RequestGate& operator=(const RequestGate&) = delete;

    void open() {
        std::call_once(once_, [this] { promise_.set_value(); });
    }
    bool waitOpen() const { return opened_.wait_for(std::chrono::seconds(60)) == std::future_status::ready; }

private:
    std::promise<void> promise_;
    std::shared_future<void> opened_;
    std::once_flag once_;
};
