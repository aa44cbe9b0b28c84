#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ErrorTrackingDsn.h"
#include "platform/HttpSession.h"

// The events waiting to reach one project, sent one at a time on the HTTP session's thread. The queue is
// bounded: when it is full the oldest event gives way. It lives as long as a request of its own is under way.
class ErrorTrackingQueue : public std::enable_shared_from_this<ErrorTrackingQueue> {
public:
    ErrorTrackingQueue(ErrorTrackingDsn dsn, bool debug, std::size_t bound);

    void push(std::string eventId, std::string payload);
    // True when nothing is waiting or under way any more.
    bool flush(std::chrono::milliseconds timeout);
    // No further event is started; one under way ends on its own.
    void close();

private:
    struct Event {
        std::string id;
        std::string payload;
    };

    void sendNext();
    void sent(const Event& event, const std::optional<HttpResponse>& response, const std::optional<HttpError>& error);
    HttpRequest requestFor(const Event& event) const;
    void print(const std::string& line) const;

    const ErrorTrackingDsn dsn_;
    const bool debug_;
    const std::size_t bound_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Event> waiting_;
    bool sending_ = false;
    bool closed_ = false;
};
