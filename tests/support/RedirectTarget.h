#pragma once

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "support/LoopbackHttpsServer.h"
#include "support/TestCertificateAuthority.h"

// Another server on 127.0.0.1, which a redirect may point at: it answers every GET and POST with 200 and the
// given body, and counts the requests it gets, so that a test can tell that nobody asked it. It serves HTTPS
// with a certificate of the given authority, or plain HTTP.
class RedirectTarget {
public:
    RedirectTarget(const TestCertificateAuthority& authority, std::string body);  // HTTPS
    explicit RedirectTarget(std::string body);                                     // plain HTTP
    ~RedirectTarget();
    RedirectTarget(const RedirectTarget&) = delete;
    RedirectTarget& operator=(const RedirectTarget&) = delete;

    // `path` starts with "/".
    std::string url(const std::string& path) const;
    std::size_t requests() const { return requests_; }

private:
    void route(httplib::Server& server);
    void startPlain();

    const std::string body_;
    std::atomic<std::size_t> requests_{0};
    std::unique_ptr<LoopbackHttpsServer> https_;
    std::unique_ptr<httplib::Server> http_;
    int httpPort_ = 0;
    std::atomic<bool> listenEnded_{false};
    std::thread httpThread_;
};
