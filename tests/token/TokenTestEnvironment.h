#pragma once

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/ApiRoutes.h"
#include "platform/LogDispatcher.h"
#include "support/FakeSignIdentity.h"
#include "support/LoopbackHttpsServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestDeployment.h"
#include "token/ExtensionLogger.h"

// Keeps the text of every message the logging framework hands it.
class RecordingLogger : public Logger {
public:
    void log(const LogMessage& message) override {
        std::lock_guard lock(mutex_);
        texts_.push_back(message.message);
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        texts_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;
};

// What the extension sees of the outside for the whole test program: a data folder, a deployment whose
// servers are one HTTPS server on 127.0.0.1, a trust store with that server's authority, a sign identity
// whose key makes the server's answers, and a logger that records what reaches the logging framework. The
// extension reads all of these once per process, so they are set before the first test and kept (the
// server included) until the program ends; only the logger comes and goes with each run of the tests.
class TokenTestEnvironment : public testing::Environment {
public:
    static TokenTestEnvironment& shared() {
        static TokenTestEnvironment* instance = new TokenTestEnvironment;
        return *instance;
    }

    void SetUp() override {
        if (!server_) start();
        LogDispatcher::shared().add(logger_);
    }

    void TearDown() override { LogDispatcher::shared().remove(logger_); }

    // Forgets what was logged and received, and sets the server's next answers (with a Location header when
    // one is given).
    void reset(int status = 200, std::string answer = "signature-bytes", std::string location = {}) {
        LogDispatcher::shared().flush();
        logger_->clear();
        std::lock_guard lock(mutex_);
        requests_.clear();
        status_ = status;
        answer_ = std::move(answer);
        location_ = std::move(location);
        std::ofstream(diagnosticFile(), std::ios::trunc).flush();
    }

    // The authority that the trust store holds.
    const TestCertificateAuthority& authority() const { return authority_; }
    // The RSA key of the tests' cards, and its certificate.
    const FakeSignIdentity& identity() const { return identity_; }
    // The answer of the server that signs the bytes with the identity's key.
    std::string signatureOf(RawSignatureAlgorithm algorithm, const Data& bytes) const {
        return identity_.sign(algorithm, stringFromData(bytes)).value();
    }

    std::vector<std::string> consoleLines() {
        LogDispatcher::shared().flush();
        return logger_->texts();
    }

    std::string diagnosticText() {
        std::ifstream stream(diagnosticFile());
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::vector<RecordedRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::filesystem::path diagnosticFile() const {
        return folder_ / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
    }

private:
    TokenTestEnvironment() = default;

    void start() {
        server_ = std::make_unique<LoopbackHttpsServer>(authority_.issueServerCertificate());
        server_->server().Post(std::string("/(ciud|prof)/") + ApiRoutes::signature,
                               [this](const httplib::Request& request, httplib::Response& response) {
                                   std::lock_guard lock(mutex_);
                                   requests_.push_back(
                                       RecordedRequest{request.method, request.path, request.headers, request.body});
                                   response.status = status_;
                                   if (!location_.empty()) response.set_header("Location", location_);
                                   response.set_content(answer_, "application/octet-stream");
                               });
        server_->start();
        const std::string base = server_->baseUrl();
        environment_.set("XDG_DATA_HOME", (folder_ / "data").string());
        environment_.set("XDG_CONFIG_HOME", (folder_ / "config").string());
        environment_.set("SSL_CERT_FILE", authority_.writeCertificateFile(folder_ / "ca.pem").string());
        environment_.set("VANTREO_DEPLOYMENT",
                         writeTestDeployment(folder_.path(), {{"desaProfDomain", base + "prof/"},
                                                              {"desaCiudDomain", base + "ciud/"}})
                             .string());
    }

    TemporaryDirectory folder_;
    ScopedEnvironment environment_;
    TestCertificateAuthority authority_;
    FakeSignIdentity identity_{"token-tests", SignIdentityKind::Rsa, authority_};
    std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
    std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    int status_ = 200;
    std::string answer_;
    std::string location_;
    // Declared last, so that it stops before what its handler uses goes.
    std::unique_ptr<LoopbackHttpsServer> server_;
};

// Console lines of the given file's tag, without the tag.
inline std::vector<std::string> linesTagged(const std::vector<std::string>& lines, const std::string& tag) {
    std::vector<std::string> result;
    const std::string prefix = "[" + tag + "] ";
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) result.push_back(line.substr(prefix.size()));
    return result;
}
