#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "IdentityTestEnvironment.h"
#include "core/AppLogger.h"
#include "platform/UserDefaults.h"
#include "support/TestCertificateAuthority.h"

// Each test starts from empty standard defaults, an empty token registry and an empty diagnostic file,
// and reads back the lines its operations wrote to that file.
class IdentityStoreFixture : public testing::Test {
protected:
    void SetUp() override {
        IdentityTestEnvironment::shared();
        std::filesystem::remove(UserDefaults::standard().file());
        std::filesystem::remove(groupFolder() / "tokens.json");
        std::filesystem::remove(groupFolder() / "tokens.json.removal-owed");
        std::ofstream(diagnosticFile(), std::ios::trunc).flush();
    }

    static std::filesystem::path groupFolder() {
        return IdentityTestEnvironment::shared().folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group";
    }
    static std::filesystem::path diagnosticFile() { return groupFolder() / "kalvor_diagnostic_log.txt"; }

    static std::string diagnosticText() {
        std::ifstream stream(diagnosticFile());
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // The diagnostic lines that hold the text.
    static std::vector<std::string> diagnosticLinesWith(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream stream(diagnosticText());
        for (std::string line; std::getline(stream, line);) {
            if (line.find(text) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    static UserDefaults& defaults() { return UserDefaults::standard(); }

    // A certificate for a fresh key with the given subject fields, as the server sends it: Base64 of its
    // DER bytes on one line (the body of its PEM form).
    static std::string certificateBase64(const std::vector<std::string>& subjectFields, bool ecKey = false) {
        static const TestCertificateAuthority authority;
        auto key = ecKey ? TestCertificateAuthority::makeEcKey() : TestCertificateAuthority::makeRsaKey();
        std::istringstream pem(authority.issueCertificate(key.get(), subjectFields));
        std::string body;
        for (std::string line; std::getline(pem, line);) {
            if (line.rfind("-----", 0) != 0) body += line;
        }
        return body;
    }
};
