/*
 * Sends queued events one at a time. push() appends to a bounded deque and, when no send is
 * running, starts the chain. Each request's completion logs the outcome and calls sendNext() for
 * the following event, until the deque is empty or the queue is closed; then sending_ is cleared,
 * and flush() waits on idle_ for that state. The completion holds a shared_ptr to the queue, so a
 * queue dropped by its owner still finishes its request; the queue must therefore be owned by a
 * shared_ptr.
 */
#include "platform/ErrorTrackingQueue.h"

#include <cstdio>

#include "platform/ErrorTrackingEnvelope.h"

namespace {
constexpr std::chrono::seconds sendTimeout{30};
}

ErrorTrackingQueue::ErrorTrackingQueue(ErrorTrackingDsn dsn, bool debug, std::size_t bound)
    : dsn_(std::move(dsn)), debug_(debug), bound_(bound) {}

void ErrorTrackingQueue::push(std::string eventId, std::string payload) {
    bool startSending = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // With a bound of 100, the 101st waiting event pushes out the oldest.
        if (waiting_.size() >= bound_) {
            print("queue full, event " + waiting_.front().id + " dropped");
            waiting_.pop_front();
        }
        waiting_.push_back({std::move(eventId), std::move(payload)});
        // Only the push that finds no send running starts one, so at most one request is in
        // flight.
        startSending = !sending_;
        sending_ = true;
    }
    if (startSending) sendNext();
}

bool ErrorTrackingQueue::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return waiting_.empty() && !sending_; });
}

void ErrorTrackingQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

// Runs with sending_ set; clears it when there is nothing (more) to send.
void ErrorTrackingQueue::sendNext() {
    Event event;
    {
        std::lock_guard lock(mutex_);
        // Closing stops the chain here, leaving any waiting events unsent.
        if (waiting_.empty() || closed_) {
            sending_ = false;
            idle_.notify_all();
            return;
        }
        event = std::move(waiting_.front());
        waiting_.pop_front();
    }
    HttpRequest request = requestFor(event);
    HttpSession::shared().dataTask(
        std::move(request),
        [self = shared_from_this(), event](std::optional<HttpResponse> response, std::optional<HttpError> error) {
            self->sent(event, response, error);
            self->sendNext();
        });
}

void ErrorTrackingQueue::sent(const Event& event, const std::optional<HttpResponse>& response,
                              const std::optional<HttpError>& error) {
    if (response && response->statusCode >= 200 && response->statusCode < 300)
        print("event " + event.id + " sent");
    else if (response)
        print("event " + event.id + " refused with status " + std::to_string(response->statusCode));
    else
        print("event " + event.id + " not sent: " + (error ? error->description : std::string("no response")));
}

HttpRequest ErrorTrackingQueue::requestFor(const Event& event) const {
    HttpRequest request;
    request.method = "POST";
    request.url = dsn_.envelopeUrl();
    request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", dsn_.authHeader()}};
    // sent_at is the time of sending, not of capture.
    request.body = ErrorTrackingEnvelope::make(event.id, dsn_.text, event.payload, std::chrono::system_clock::now());
    request.timeout = sendTimeout;
    return request;
}

void ErrorTrackingQueue::print(const std::string& line) const {
    if (!debug_) return;
    std::printf("[ErrorTracking] %s\n", line.c_str());
    std::fflush(stdout);
}
