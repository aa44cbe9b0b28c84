/*
 * Serves one fixed JSON body at every path and counts the requests it answers. It serves either
 * over HTTPS on a LoopbackHttpsServer, or over plain HTTP on a server and thread of its own. Each
 * constructor starts serving before it returns.
 */
#include "support/RedirectTarget.h"

#include <chrono>
#include <stdexcept>

RedirectTarget::RedirectTarget(const TestCertificateAuthority& authority, std::string body)
    : body_(std::move(body)), https_(std::make_unique<LoopbackHttpsServer>(authority.issueServerCertificate())) {
    route(https_->server());
    https_->start();
}

RedirectTarget::RedirectTarget(std::string body) : body_(std::move(body)), http_(std::make_unique<httplib::Server>()) {
    route(*http_);
    startPlain();
}

// Only the plain server has a thread here; the HTTPS server stops in its own destructor.
RedirectTarget::~RedirectTarget() {
    if (!httpThread_.joinable()) return;
    http_->stop();
    httpThread_.join();
}

std::string RedirectTarget::url(const std::string& path) const {
    if (https_) return https_->url(path);
    return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
}

void RedirectTarget::route(httplib::Server& server) {
    const auto answer = [this](const httplib::Request&, httplib::Response& response) {
        ++requests_;
        response.set_content(body_, "application/json");
    };
    // ".*" matches every path, for both GET and POST.
    server.Get(".*", answer);
    server.Post(".*", answer);
}

// The socket listens once bound: clients may connect from then on. Waiting for the accept loop only makes sure
// that stop() reaches it.
void RedirectTarget::startPlain() {
    httpPort_ = http_->bind_to_any_port("127.0.0.1");
    if (httpPort_ <= 0) throw std::runtime_error("redirect target: cannot bind to 127.0.0.1");
    httpThread_ = std::thread([this] {
        http_->listen_after_bind();
        listenEnded_ = true;
    });
    // If listening ends before the server runs, the bind worked but serving failed, so the thread
    // is joined and the failure is thrown.
    while (!http_->is_running()) {
        if (listenEnded_) {
            httpThread_.join();
            throw std::runtime_error("redirect target: cannot listen");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
