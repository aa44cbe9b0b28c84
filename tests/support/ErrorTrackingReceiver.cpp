/*
 * Receives error-tracking envelopes over HTTPS on loopback and keeps the JSON payload of each.
 * events() hands out a copy taken under the mutex.
 */
#include "support/ErrorTrackingReceiver.h"

#include <sstream>

ErrorTrackingReceiver::ErrorTrackingReceiver(const TestCertificateAuthority& authority)
    : server_(authority.issueServerCertificate()) {
    // The route is added before start, so no envelope arrives at an unrouted server; the first
    // path segment may be any number.
    server_.server().Post(R"(/api/(\d+)/envelope/)", [this](const httplib::Request& request, httplib::Response&) {
        // An envelope is a header line, an item header line and the item's payload.
        std::istringstream lines(request.body);
        std::string header, item, payload;
        std::getline(lines, header);
        std::getline(lines, item);
        std::getline(lines, payload);
        const std::lock_guard lock(mutex_);
        // Parsing without exceptions turns a payload that is not JSON into a discarded value,
        // which is still stored.
        events_.push_back(nlohmann::json::parse(payload, nullptr, false));
    });
    server_.start();
}

std::string ErrorTrackingReceiver::dsn() const {
    return "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(server_.port()) + "/7";
}

std::vector<nlohmann::json> ErrorTrackingReceiver::events() {
    const std::lock_guard lock(mutex_);
    return events_;
}
