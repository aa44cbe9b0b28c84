/*
 * Keeps the process's error-tracking state: a bounded list of recent breadcrumbs and, after a
 * successful start(), a queue bound to one project address. Each capture stamps the event under
 * the mutex with an id, a time, the environment, the release and every kept breadcrumb, then
 * serializes it and hands it to the queue outside the lock. Before start(), or after a start()
 * with an invalid address, captured events are dropped while breadcrumbs still accumulate. flush()
 * and the exit hook reach the queue only through the shared mutex.
 */
#include "platform/ErrorTracking.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/Bundle.h"
#include "platform/ErrorTrackingDsn.h"
#include "platform/ErrorTrackingEnvelope.h"
#include "platform/ErrorTrackingQueue.h"
#include "platform/HttpSession.h"

namespace {

constexpr std::size_t keptBreadcrumbs = 100;
constexpr std::size_t queuedEvents = 100;

// Values outside the enumeration read as info.
const char* levelText(BreadcrumbLevel level) {
    switch (level) {
        case BreadcrumbLevel::debug: return "debug";
        case BreadcrumbLevel::info: return "info";
        case BreadcrumbLevel::warning: return "warning";
        case BreadcrumbLevel::error: return "error";
        case BreadcrumbLevel::fatal: return "fatal";
    }
    return "info";
}

std::optional<std::string> releaseOfMainBundle() {
    const Bundle& bundle = Bundle::main();
    auto identifier = bundle.string("CFBundleIdentifier");
    auto version = bundle.string("CFBundleShortVersionString");
    if (!identifier || !version) return std::nullopt;
    return *identifier + "@" + *version;
}

void printDebug(const std::string& line) {
    std::printf("[ErrorTracking] %s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

struct ErrorTracking::Impl {
    std::mutex mutex;
    std::deque<nlohmann::json> breadcrumbs;
    std::shared_ptr<ErrorTrackingQueue> queue;  // absent until started with a valid address
    bool debug = false;
    std::string environment;
    std::optional<std::string> release;

    void capture(nlohmann::json event) {
        std::shared_ptr<ErrorTrackingQueue> target;
        // Made before taking the lock, so the random source is never read while other threads
        // wait.
        std::string eventId = ErrorTrackingEnvelope::makeEventId();
        {
            std::lock_guard lock(mutex);
            if (!queue) return;
            target = queue;
            event["event_id"] = eventId;
            event["timestamp"] = ErrorTrackingEnvelope::timestamp(std::chrono::system_clock::now());
            event["platform"] = "native";
            event["environment"] = environment;
            if (release) event["release"] = *release;
            // Every kept breadcrumb, up to 100, goes into each event; they are not cleared after a
            // capture.
            event["breadcrumbs"] = {{"values", nlohmann::json(breadcrumbs)}};
            if (debug) printDebug("event " + eventId + " queued (level " + event["level"].get<std::string>() + ")");
        }
        // Pushed outside the lock because push may start a send at once; replace turns bytes that
        // are not UTF-8 into U+FFFD instead of throwing.
        target->push(std::move(eventId), event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
};

// Never destroyed: threads may still capture events while the process exits. exit() closes the queue only.
ErrorTracking& ErrorTracking::shared() {
    static ErrorTracking& tracking = *new ErrorTracking;
    struct ClosedAtExit {
        ~ClosedAtExit() {
            std::lock_guard lock(tracking.impl_->mutex);
            if (tracking.impl_->queue) tracking.impl_->queue->close();
        }
    };
    static const ClosedAtExit closedAtExit;
    return tracking;
}

// The HTTP session is made first so that it closes at exit after this client's queue: events under way then
// still finish (or fail) on it.
ErrorTracking::ErrorTracking() : impl_(std::make_unique<Impl>()) {
    static_cast<void>(HttpSession::shared());
}

ErrorTracking::~ErrorTracking() = default;

void ErrorTracking::start(const std::string& dsn, bool debug, const std::string& environment) {
    auto parsed = ErrorTrackingDsn::parse(dsn);
    std::optional<std::string> release = releaseOfMainBundle();
    // The address is parsed and the bundle read before locking, which keeps the lock short.
    std::lock_guard lock(impl_->mutex);
    // Events queued under an earlier start still go to the address they were captured for.
    impl_->queue.reset();
    impl_->debug = debug;
    // An invalid address leaves no queue, so later captures are dropped; environment and release
    // keep their earlier values.
    if (!parsed) {
        if (debug) printDebug("the DSN is not valid; error tracking stays off");
        return;
    }
    impl_->environment = environment;
    impl_->release = release;
    if (debug)
        printDebug("started for project " + parsed->projectId + " at " + parsed->host + ", environment " + environment +
                   ", release " + release.value_or("(none)"));
    impl_->queue = std::make_shared<ErrorTrackingQueue>(std::move(*parsed), debug, queuedEvents);
}

void ErrorTracking::addBreadcrumb(BreadcrumbLevel level, const std::string& category, const std::string& message) {
    nlohmann::json breadcrumb = {{"timestamp", ErrorTrackingEnvelope::timestamp(std::chrono::system_clock::now())},
                                 {"level", levelText(level)},
                                 {"category", category},
                                 {"message", message}};
    std::lock_guard lock(impl_->mutex);
    // Drops the oldest, so the 101st breadcrumb pushes out the first.
    if (impl_->breadcrumbs.size() >= keptBreadcrumbs) impl_->breadcrumbs.pop_front();
    impl_->breadcrumbs.push_back(std::move(breadcrumb));
}

void ErrorTracking::captureMessage(const std::string& message) {
    impl_->capture({{"message", {{"formatted", message}}}, {"level", "info"}});
}

void ErrorTracking::captureError(const std::string& domain, int code, const std::string& description) {
    // A description "timed out" with code 28 gives the value "timed out (28)".
    const nlohmann::json exception = {{"type", domain}, {"value", description + " (" + std::to_string(code) + ")"}};
    impl_->capture({{"exception", {{"values", nlohmann::json::array({exception})}}}, {"level", "error"}});
}

bool ErrorTracking::flush(std::chrono::milliseconds timeout) {
    std::shared_ptr<ErrorTrackingQueue> queue;
    {
        std::lock_guard lock(impl_->mutex);
        // The queue is copied so that the wait below does not hold the mutex that captures need;
        // with no queue there is nothing to wait for.
        queue = impl_->queue;
    }
    return !queue || queue->flush(timeout);
}
