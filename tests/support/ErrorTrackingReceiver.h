#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LoopbackHttpsServer.h"
#include "support/TestCertificateAuthority.h"

// An error-tracking project (number 7) on loopback: the events it receives, each the payload of one envelope.
class ErrorTrackingReceiver {
public:
    explicit ErrorTrackingReceiver(const TestCertificateAuthority& authority);

    // The address that sends a client's events here; the receiver's certificate is the authority's.
    std::string dsn() const;
    std::vector<nlohmann::json> events();

private:
    LoopbackHttpsServer server_;
    std::mutex mutex_;
    std::vector<nlohmann::json> events_;
};
