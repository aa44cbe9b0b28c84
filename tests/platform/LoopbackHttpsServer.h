#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/TestCertificateAuthority.h"

// An HTTPS server on 127.0.0.1 at a port the system picks, with a certificate of the given authority.
// Routes are added through server() before start().
class LoopbackHttpsServer {
public:
    LoopbackHttpsServer(const TestCertificateAuthority& authority, const std::filesystem::path& folder) {
        authority.writeServerFiles(folder);
        server_ =
            std::make_unique<httplib::SSLServer>((folder / "server.pem").c_str(), (folder / "server-key.pem").c_str());
        // Enough workers for every concurrent request of a test, each connection being held by one.
        server_->new_task_queue = [] { return new httplib::ThreadPool(64); };
        server_->set_keep_alive_timeout(1);
    }

    ~LoopbackHttpsServer() {
        if (thread_.joinable()) {
            server_->stop();
            thread_.join();
        }
    }

    LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
    LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;

    httplib::Server& server() { return *server_; }

    void start() {
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("the test server could not bind to 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
};
