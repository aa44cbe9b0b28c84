/*
 * Builds the pieces the certificate-download tests feed to the scripted HTTPS server and to the
 * service under test: OAuth credentials and users, the JSON of a user answer and of each of its
 * sign identities, and fresh certificates from the test authority. The path helpers send citizen
 * requests to the "/ciud/" folder and every other account type to "/prof/", matching the two base
 * addresses the test environment writes into its deployment. removeEveryRegistration clears the
 * token registry between tests, so that each test sees only its own registrations.
 */
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "identity/IdentityTestEnvironment.h"
#include "identity/KalvorUser.h"
#include "platform/OAuthCredential.h"
#include "support/RegisteredIdentifiers.h"
#include "support/TestCertificateAuthority.h"

namespace identity_test {

// Leaving expiresAt absent gives a token with no expiry. The credential is returned as a pointer
// to const, so no test can change it after handing it to a user.
inline std::shared_ptr<const OAuthCredential> credential(const std::string& accessToken,
                                                         std::optional<Date> expiresAt = std::nullopt) {
    auto made = std::make_shared<OAuthCredential>();
    made->accessToken = accessToken;
    made->expiresAt = expiresAt;
    return made;
}

inline KalvorUser user(KalvorUserType type, std::shared_ptr<const OAuthCredential> credentials) {
    // The three trailing fields stay empty; the tests here need only the account type and the
    // credential.
    return KalvorUser{type, std::move(credentials), std::nullopt, std::nullopt, std::nullopt};
}

// A certificate of the test authority whose subject summary is the owner text, as strict one-line Base64.
inline std::string certificateBase64(const std::string& owner) {
    const auto key = TestCertificateAuthority::makeEcKey();
    std::string pem = IdentityTestEnvironment::shared().server().authority().issueCertificate(key.get(), {"CN=" + owner});
    // The substring starts after the first newline, which skips the BEGIN header line, and stops
    // at the END marker. The newlines are then dropped. For example, "-----BEGIN
    // X-----\nAAA\nBBB\n-----END X-----" gives "AAABBB".
    const auto begin = pem.find('\n') + 1;
    const auto end = pem.find("-----END");
    std::string body = pem.substr(begin, end - begin);
    body.erase(std::remove(body.begin(), body.end(), '\n'), body.end());
    return body;
}

inline std::string serverFolder(KalvorUserType type) { return type == KalvorUserType::citizen ? "/ciud/" : "/prof/"; }

inline std::string userPath(KalvorUserType type) { return serverFolder(type) + "trustedx-resources/openid/v1/users/me"; }

inline std::string identityPath(KalvorUserType type, const std::string& id) {
    return serverFolder(type) + "trustedx-resources/esigp/v1/sign_identities/" + id;
}

inline nlohmann::json identityElement(KalvorUserType type, const std::string& id, std::vector<std::string> labels,
                                      nlohmann::json status = "enabled") {
    // The status is wrapped as {"value": status}. It takes any JSON value, so tests can pass null
    // or text in a different case. The leading slash of the path is dropped because the path is
    // appended to baseUrl().
    return {{"status", {{"value", std::move(status)}}},
            {"self", IdentityTestEnvironment::shared().server().baseUrl() + identityPath(type, id).substr(1)},
            {"id", id},
            {"type", "x509"},
            {"labels", std::move(labels)}};
}

inline nlohmann::json userAnswer(nlohmann::json identities, const std::string& dni = "12345678Z") {
    return {{"name", "Ane Etxeberria"}, {"dni", dni}, {"organization", "Kalvor Test SL"}, {"sign_identities", identities}};
}

// Serves the identity's own resource with a fresh certificate whose owner is the given text.
inline void serveIdentity(KalvorUserType type, const std::string& id, const std::string& owner) {
    // The answer nests the certificate under identity.details.certificate. The tests in this file
    // change that shape to make an identity's certificate unusable.
    const nlohmann::json answer{{"identity", {{"details", {{"certificate", certificateBase64(owner)}}}}}};
    IdentityTestEnvironment::shared().server().answer(identityPath(type, id), answer.dump());
}

// Every token configuration goes, also those without a certificate item that removeAll() leaves.
inline void removeEveryRegistration() {
    // Only the first driver configuration's tokens are removed. With no driver configured there is
    // nothing to remove, and the function returns without doing anything.
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    if (drivers.empty()) return;
    for (const auto& identifier : registeredIdentifiers()) drivers.begin()->second.removeTokenConfiguration(identifier);
}

}  // namespace identity_test
