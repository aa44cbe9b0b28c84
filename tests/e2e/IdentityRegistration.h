#pragma once

// Registers sign identities with the token plug-in the way the application does after a login, so that
// the end-to-end runs and the benchmarks see the same token configurations a user's session leaves.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include "platform/SecCertificate.h"
#include "platform/TKTokenConfiguration.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"

namespace e2e {

// The token object identifier: access token, sign identity and account kind ("citizen" or "profesional").
inline std::string tokenObjectIdentifier(const std::string& accessToken, const std::string& identityId,
                                         const std::string& kind) {
    return accessToken + "|" + identityId + "|" + kind;
}

// A certificate file in PEM or DER form.
inline std::optional<SecCertificate> readCertificateFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(stream)), {});
    if (bytes.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
        return SecCertificate::fromData(Data(bytes.begin(), bytes.end()));
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())),
                                                    BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr),
                                                            X509_free);
    if (!certificate) return std::nullopt;
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length <= 0) return std::nullopt;
    Data data(der, der + length);
    OPENSSL_free(der);
    return SecCertificate::fromData(data);
}

// One token configuration holding the certificate item and then the signing key item, both under the
// identifier; false when the plug-in is not installed or the certificate's key cannot be offered.
inline bool registerIdentity(const std::string& identifier, const SecCertificate& certificate) {
    auto certificateItem = std::make_shared<TKTokenKeychainCertificate>(certificate, identifier);
    auto keyItem = TKTokenKeychainKey::make(certificate, identifier);
    if (!keyItem) return false;
    keyItem->label = identifier;
    keyItem->canSign = true;
    keyItem->isSuitableForLogin = true;
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    if (drivers.empty()) return false;
    TKTokenConfiguration configuration = drivers.begin()->second.addTokenConfiguration(identifier);
    auto items = configuration.keychainItems();
    items.push_back(certificateItem);
    items.push_back(keyItem);
    configuration.setKeychainItems(items);
    return true;
}

// Removes every configuration that holds a certificate item, as the application does before a login.
inline bool removeAllIdentities() {
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    if (drivers.empty()) return false;
    const TKTokenDriverConfiguration& driver = drivers.begin()->second;
    for (const auto& [instanceID, configuration] : driver.tokenConfigurations())
        for (const auto& item : configuration.keychainItems())
            if (auto certificate = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(item))
                driver.removeTokenConfiguration(certificate->objectID());
    return true;
}

}  // namespace e2e
