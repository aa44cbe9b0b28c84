#include "identity/KalvorCryptoTokenKitService.h"

#include <algorithm>
#include <memory>

#include "core/AppLogger.h"
#include "platform/Base64.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"

namespace {

// The application has one token plug-in, so the first driver configuration is its own.
std::optional<TKTokenDriverConfiguration> driverConfiguration() {
    auto configurations = TKTokenDriverConfiguration::driverConfigurations();
    if (configurations.empty()) return std::nullopt;
    return std::move(configurations.begin()->second);
}

std::vector<std::shared_ptr<const TKTokenKeychainCertificate>> certificateItems(
    const TKTokenDriverConfiguration& driver) {
    std::vector<std::shared_ptr<const TKTokenKeychainCertificate>> items;
    for (const auto& [instanceID, configuration] : driver.tokenConfigurations()) {
        for (const auto& item : configuration.keychainItems()) {
            if (auto certificate = std::dynamic_pointer_cast<const TKTokenKeychainCertificate>(item)) {
                items.push_back(std::move(certificate));
            }
        }
    }
    return items;
}

std::string redactedSecret(std::size_t length) { return "<redacted: " + std::to_string(length) + " chars>"; }

}  // namespace

KalvorCryptoTokenKitService& KalvorCryptoTokenKitService::shared() {
    static KalvorCryptoTokenKitService instance;
    return instance;
}

std::string KalvorCryptoTokenKitService::tokenObjectIdentifier(const KalvorUser& user,
                                                               const KalvorSignIdentity& signIdentity) {
    return user.accessToken() + "|" + signIdentity.id + "|" + to_string(user.type);
}

std::string KalvorCryptoTokenKitService::redactedIdentifier(const std::string& identifier) {
    const auto separator = identifier.find('|');
    if (separator == std::string::npos) return redactedSecret(identifier.size());
    if (separator == 0) return identifier;
    return redactedSecret(separator) + identifier.substr(separator);
}

std::optional<SecCertificate> KalvorCryptoTokenKitService::getCertificateFromB64(const std::string& b64Certificate) {
    const char* function = "getCertificateFromB64(b64Certificate:)";
    logMessage("[CTK] Transforming b64Certificate to CryptoTokenKit certificate", __FILE__, __LINE__, function);
    const auto der = base64Decode(b64Certificate);
    auto certificate = der ? SecCertificate::fromData(*der) : std::nullopt;
    if (!certificate) {
        logMessage("[CTK] Error converting certificate", __FILE__, __LINE__, function);
        return std::nullopt;
    }
    logMessage("[CTK] Conversion completed", __FILE__, __LINE__, function);
    return certificate;
}

bool KalvorCryptoTokenKitService::saveCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity,
                                                  const SecCertificate& certificate) {
    const char* function = "saveCertificate(user:signIdentity:certificate:)";
    logMessage("[CTK] user: " + user.description(), __FILE__, __LINE__, function);
    const std::string identifier = tokenObjectIdentifier(user, signIdentity);
    logMessage("[CTK] label: " + redactedIdentifier(identifier), __FILE__, __LINE__, function);

    auto certificateItem = std::make_shared<TKTokenKeychainCertificate>(certificate, identifier);
    auto keyItem = TKTokenKeychainKey::make(certificate, identifier);
    if (!keyItem) return false;
    keyItem->label = identifier;
    keyItem->canSign = true;
    keyItem->isSuitableForLogin = true;

    const auto driver = driverConfiguration();
    if (!driver) return false;
    auto configuration = driver->addTokenConfiguration(identifier);
    auto items = configuration.keychainItems();
    items.push_back(std::move(certificateItem));
    items.push_back(std::move(keyItem));
    configuration.setKeychainItems(std::move(items));

    logMessage("[CTK] Añadido certificado con label " + redactedIdentifier(identifier), __FILE__, __LINE__, function);
    logMessage("[CTK] Añadido certificado con id " + signIdentity.id, __FILE__, __LINE__, function);
    return true;
}

bool KalvorCryptoTokenKitService::removeCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity) {
    const auto driver = driverConfiguration();
    if (!driver) return false;
    driver->removeTokenConfiguration(tokenObjectIdentifier(user, signIdentity));
    return true;
}

void KalvorCryptoTokenKitService::removeAll() {
    const auto driver = driverConfiguration();
    if (!driver) return;
    for (const auto& item : certificateItems(*driver)) {
        logMessage("[CTK] Certificate deleted: " + redactedIdentifier(item->objectID()), __FILE__, __LINE__,
                   "removeAll()");
        driver->removeTokenConfiguration(item->objectID());
    }
}

bool KalvorCryptoTokenKitService::removeCertificate(const std::string& id) {
    logMessage(redactedIdentifier(id), __FILE__, __LINE__, "removeCertificate(id:)");
    const auto driver = driverConfiguration();
    if (!driver) return false;
    driver->removeTokenConfiguration(id);
    return true;
}

// Core Foundation orders certificates by its object hash; the platform's certificate hash is taken from
// the DER bytes instead, so the order is the same in every process and on every run.
std::vector<SecCertificate> KalvorCryptoTokenKitService::listTokenCertificates() {
    const char* function = "listTokenCertificates()";
    const auto driver = driverConfiguration();
    if (!driver) return {};
    std::vector<SecCertificate> certificates;
    for (const auto& item : certificateItems(*driver)) {
        logMessage("[CTK] Certificate: " + redactedIdentifier(item->objectID()), __FILE__, __LINE__, function);
        if (auto certificate = SecCertificate::fromData(item->data())) certificates.push_back(std::move(*certificate));
    }
    std::stable_sort(certificates.begin(), certificates.end(),
                     [](const SecCertificate& left, const SecCertificate& right) {
                         return left.hashValue() < right.hashValue();
                     });
    for (const auto& certificate : certificates) {
        logMessage("[CTK] Certificate: " + certificate.subjectSummary().value_or(""), __FILE__, __LINE__, function);
    }
    return certificates;
}
