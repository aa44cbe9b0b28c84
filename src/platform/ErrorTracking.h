#pragma once

#include <chrono>
#include <memory>
#include <string>

enum class BreadcrumbLevel { debug, info, warning, error, fatal };

// A client of the error-tracking service's envelope protocol. Nothing here blocks or fails the caller:
// events are queued and sent over HTTPS from a background thread; before start() only breadcrumbs are kept.
class ErrorTracking {
public:
    static ErrorTracking& shared();

    // environment: "desarrollo" or "production"; debug prints what the client does to standard output.
    void start(const std::string& dsn, bool debug, const std::string& environment);
    void addBreadcrumb(BreadcrumbLevel level, const std::string& category, const std::string& message);
    void captureMessage(const std::string& message);
    void captureError(const std::string& domain, int code, const std::string& description);
    // Waits at most `timeout` for queued events to be sent; true when the queue is empty.
    bool flush(std::chrono::milliseconds timeout);

    ErrorTracking(const ErrorTracking&) = delete;
    ErrorTracking& operator=(const ErrorTracking&) = delete;

private:
    ErrorTracking();
    ~ErrorTracking();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
