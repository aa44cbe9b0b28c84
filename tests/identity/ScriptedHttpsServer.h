#pragma once

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestCertificateAuthority.h"
#include "support/TemporaryDirectory.h"

// An HTTPS server on 127.0.0.1 that answers each path (GET or POST) with the status and body a test gave it, so
// that the certificate download can be fed answers the real authority never sends (broken JSON, error
// documents). Unknown paths get 404. It records the path and Authorization header of every request.
class ScriptedHttpsServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
    };

    ScriptedHttpsServer() {
        authority_.writeServerFiles(folder_.path());
        server_ = std::make_unique<httplib::SSLServer>((folder_ / "server.pem").c_str(),
                                                       (folder_ / "server-key.pem").c_str());
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        };
        server_->Get(".*", handler);
        server_->Post(".*", handler);
        port_ = server_->bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("scripted server: cannot bind to 127.0.0.1");
        thread_ = std::thread([this] { server_->listen_after_bind(); });
        while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    ~ScriptedHttpsServer() {
        server_->stop();
        thread_.join();
    }

    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }
    const TestCertificateAuthority& authority() const { return authority_; }

    void answer(const std::string& path, const std::string& body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, body};
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    void reset() {
        std::lock_guard lock(mutex_);
        answers_.clear();
        requests_.clear();
    }

private:
    struct Answer {
        int status;
        std::string body;
    };

    void serve(const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.path, request.get_header_value("Authorization")});
        const auto found = answers_.find(request.path);
        if (found == answers_.end()) {
            response.status = 404;
            response.set_content(R"({"error":"not_found"})", "application/json");
            return;
        }
        response.status = found->second.status;
        response.set_content(found->second.body, "application/json");
    }

    TemporaryDirectory folder_;
    TestCertificateAuthority authority_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
};
