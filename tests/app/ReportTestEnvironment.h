#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "identity/IdentityTestEnvironment.h"
#include "support/FakeMailService.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

// The problem report goes to a fake mail service on loopback, which the deployment settings must name. Those
// settings are read once per process, at the first log line or launch, so a test that sends runs in a process
// of its own (ranInOwnProcess) and makes this environment before anything else: first the identity services'
// environment, then the mail service, then a deployment that extends the one in effect with the service's
// settings, and a trust file that holds both the identity server's CA and the service's.
class ReportTestEnvironment {
public:
    static constexpr const char* credential =
        "dGVzdC1hcGkta2V5LTAxMjM0NTY3ODlhYmNkZWY6dGVzdC1hcGktc2VjcmV0LTAxMjM0NTY3ODlhYmNkZWY=";
    static constexpr const char* senderEmail = "info@kalvor.test";
    static constexpr const char* soporteKalvorEmail = "soporte@kalvor.test";
    static constexpr const char* soporteCorvaleEmail = "soporte@corvale.test";

    static ReportTestEnvironment& shared() {
        // Outlives every test and the HTTP session's threads; made once, never destroyed: only its folder
        // goes at exit.
        static auto* instance = new ReportTestEnvironment;
        static const bool cleanup = std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(instance->folder_.path(), ignored);
        }) == 0;
        static_cast<void>(cleanup);
        return *instance;
    }

    FakeMailService& mailService() { return mailService_; }

private:
    ReportTestEnvironment() {
        IdentityTestEnvironment::shared();
        const std::filesystem::path trust = folder_ / "trusted.pem";
        std::ofstream(trust) << readText(std::getenv("SSL_CERT_FILE")) << mailService_.authority().certificatePem();
        environment_.set("SSL_CERT_FILE", trust.string());

        nlohmann::json deployment = nlohmann::json::parse(readText(std::getenv("VANTREO_DEPLOYMENT")));
        deployment.update({{"mailjetApiHost", mailService_.host()},
                           {"mailjetBasicCredential", credential},
                           {"mailjetSenderEmail", senderEmail},
                           {"mailjetSoporteKalvorEmail", soporteKalvorEmail},
                           {"mailjetSoporteCorvaleEmail", soporteCorvaleEmail}});
        const std::filesystem::path file = folder_ / "deployment.json";
        std::ofstream(file) << deployment.dump(2);
        environment_.set("VANTREO_DEPLOYMENT", file.string());
    }

    static std::string readText(const char* file) {
        std::ifstream stream(file == nullptr ? "" : file);
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    TemporaryDirectory folder_;
    FakeMailService mailService_{credential};
    ScopedEnvironment environment_;
};
