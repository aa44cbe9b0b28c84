#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/TestCertificateAuthority.h"

// The one HTTPS server of the tests: on 127.0.0.1 at a port the system picks, serving on threads of its
// own with the given TLS certificate (TestCertificateAuthority::issueServerCertificate). The certificate and
// its key stay in memory, so no key file is ever left behind. Routes are added through server() before
// start(); the destructor stops it.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(const IssuedCertificate& certificate, std::size_t workers = 8);
    ~LoopbackHttpsServer();
    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    httplib::Server& server() { return *server_; }

    // Binds and serves; clients may connect once it returns. Throws when the server cannot serve.
    void start();
    // Stops at once, idle kept-alive connections included, and waits for the server's thread.
    void stop();

    std::uint16_t port() const { return port_; }
    // Resets the request's connection without a byte of answer, as a server that drops its clients does.
    static void dropConnection(const httplib::Request& request);
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    // `path` starts with "/".
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void listen();

    std::unique_ptr<httplib::SSLServer> server_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    bool listenEnded_ = false;
    std::thread thread_;
};
