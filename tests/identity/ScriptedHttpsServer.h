#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/LoopbackHttpsServer.h"
#include "support/TestCertificateAuthority.h"

// An HTTPS server on 127.0.0.1 that answers each path (GET or POST) with the status and body a test gave it, so
// that the certificate download can be fed answers the real authority never sends (broken JSON, error
// documents) or redirects. Unknown paths get 404. It records the path and Authorization header of every request,
// and runs a test's look at local state when a given path is requested, before it answers.
class ScriptedHttpsServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string authorization;
    };

    ScriptedHttpsServer() {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            serve(request, response);
        };
        server_.server().Get(".*", handler);
        server_.server().Post(".*", handler);
        server_.start();
    }

    ScriptedHttpsServer(const ScriptedHttpsServer&) = delete;
    ScriptedHttpsServer& operator=(const ScriptedHttpsServer&) = delete;

    std::string baseUrl() const { return server_.baseUrl(); }
    const TestCertificateAuthority& authority() const { return authority_; }

    void answer(const std::string& path, const std::string& body, int status = 200) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, body, ""};
    }

    // Answers the path with a redirect to the address.
    void redirect(const std::string& path, const std::string& location, int status = 302) {
        std::lock_guard lock(mutex_);
        answers_[path] = {status, "", location};
    }

    // Runs on the server's thread, while the client waits for the answer.
    void onRequest(const std::string& path, std::function<void()> look) {
        std::lock_guard lock(mutex_);
        looks_[path] = std::move(look);
    }

    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    void reset() {
        std::lock_guard lock(mutex_);
        answers_.clear();
        requests_.clear();
        looks_.clear();
    }

private:
    struct Answer {
        int status;
        std::string body;
        std::string location;
    };

    void serve(const httplib::Request& request, httplib::Response& response) {
        std::function<void()> look;
        {
            std::lock_guard lock(mutex_);
            if (const auto found = looks_.find(request.path); found != looks_.end()) look = found->second;
        }
        if (look) look();
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.path, request.get_header_value("Authorization")});
        const auto found = answers_.find(request.path);
        if (found == answers_.end()) {
            response.status = 404;
            response.set_content(R"({"error":"not_found"})", "application/json");
            return;
        }
        response.status = found->second.status;
        if (!found->second.location.empty()) response.set_header("Location", found->second.location);
        response.set_content(found->second.body, "application/json");
    }

    TestCertificateAuthority authority_;
    mutable std::mutex mutex_;
    std::map<std::string, Answer> answers_;
    std::vector<Request> requests_;
    std::map<std::string, std::function<void()>> looks_;
    // Declared last, so that it stops before what its handler uses goes.
    LoopbackHttpsServer server_{authority_.issueServerCertificate()};
};
