/*
 * Registers a user's signing certificate with the application's token plug-in, removes such
 * registrations one by one or all at once, and lists the registered certificates. Each
 * registration is a token configuration holding a certificate item and a key item, all named by
 * the text that tokenObjectIdentifier builds from the access token, the sign identity id and the
 * account kind. Every operation fetches the driver configuration again through
 * driverConfiguration. A removeAll that could not be written leaves a flag on the driver, and
 * removeOwedConfigurations clears it by running removeAll again. Log lines pass identifiers
 * through redactedIdentifier so the access token never appears.
 */
#include "identity/KalvorCryptoTokenKitService.h"

#include <algorithm>
#include <memory>
#include <set>

#include "core/AppLogger.h"
#include "platform/Base64.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/TokenRegistry.h"

namespace {

// The application has one token plug-in, so the first driver configuration is its own.
std::optional<TKTokenDriverConfiguration> driverConfiguration() {
    auto configurations = TKTokenDriverConfiguration::driverConfigurations();
    // An empty result means the plug-in is not installed, and callers then return without touching
    // any registry.
    if (configurations.empty()) return std::nullopt;
    return std::move(configurations.begin()->second);
}

// Gathers certificate items from every token configuration of the driver. The cast skips key items
// and any other kind of item, and the order follows the configurations first and then each one's
// own items.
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

// Only the length of the secret survives: a 40-character token becomes "<redacted: 40 chars>".
std::string redactedSecret(std::size_t length) { return "<redacted: " + std::to_string(length) + " chars>"; }

}  // namespace

// The static reference is initialised once, on the first call, and C++ makes that initialisation
// thread-safe.
KalvorCryptoTokenKitService& KalvorCryptoTokenKitService::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static KalvorCryptoTokenKitService& instance = *new KalvorCryptoTokenKitService;
    return instance;
}

std::string KalvorCryptoTokenKitService::tokenObjectIdentifier(const KalvorUser& user,
                                                               const KalvorSignIdentity& signIdentity) {
    // For example, access token "abc" and sign identity "42" give "abc|42|" followed by the text
    // of the account kind.
    return user.accessToken() + "|" + signIdentity.id + "|" + to_string(user.type);
}

bool KalvorCryptoTokenKitService::isTokenObjectIdentifier(const std::string& text) {
    // Each of the two account kinds is tried as the suffix.
    for (const auto type : {KalvorUserType::citizen, KalvorUserType::profesional}) {
        const std::string kind = "|" + to_string(type);
        // Say the kind's text is K. Then "t|42|K" passes: it is longer than "|K", ends with it,
        // and its first "|" at 1 lies before the suffix at 4. "42|K" fails, because its only "|"
        // is the suffix's own. "|42|K", with an empty token, still passes.
        if (text.size() > kind.size() && text.ends_with(kind) && text.find('|') < text.size() - kind.size())
            return true;
    }
    return false;
}

std::string KalvorCryptoTokenKitService::redactedIdentifier(const std::string& identifier) {
    const auto separator = identifier.find('|');
    // Text without any "|" is treated as a bare secret and shown only by its length.
    if (separator == std::string::npos) return redactedSecret(identifier.size());
    // A "|" at index 0 means the access token is empty, so there is nothing to hide.
    if (separator == 0) return identifier;
    // "abc|42|K" becomes "<redacted: 3 chars>|42|K".
    return redactedSecret(separator) + identifier.substr(separator);
}

std::optional<SecCertificate> KalvorCryptoTokenKitService::getCertificateFromB64(const std::string& b64Certificate) {
    const char* function = "getCertificateFromB64(b64Certificate:)";
    logMessage("[CTK] Transforming b64Certificate to CryptoTokenKit certificate", __FILE__, __LINE__, function);
    const auto der = base64Decode(b64Certificate);
    // Text that is not Base64 and DER bytes the certificate parser rejects both end in the same
    // nullopt and the same log line.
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
    // The same identifier names the configuration, both items and the key's label, which is what
    // lets removeAll match configurations by their certificate's object ID.
    const std::string identifier = tokenObjectIdentifier(user, signIdentity);
    logMessage("[CTK] label: " + redactedIdentifier(identifier), __FILE__, __LINE__, function);

    auto certificateItem = std::make_shared<TKTokenKeychainCertificate>(certificate, identifier);
    // A key that cannot be made stops the save here, before the registry is touched.
    auto keyItem = TKTokenKeychainKey::make(certificate, identifier);
    if (!keyItem) return false;
    keyItem->label = identifier;
    keyItem->canSign = true;
    keyItem->isSuitableForLogin = true;

    // The driver is looked up only after both items are built. Without one, the call returns false
    // and the registry stays unchanged.
    const auto driver = driverConfiguration();
    if (!driver) return false;
    // The configuration and its items reach the registry in one write: a process that died between two
    // writes would leave a configuration without items, whose identifier holds the access token.
    TokenRegistry::Batch oneWrite;
    auto configuration = driver->addTokenConfiguration(identifier);
    // Both new items are added after any items the configuration already holds.
    auto items = configuration.keychainItems();
    items.push_back(std::move(certificateItem));
    items.push_back(std::move(keyItem));
    // A failure of either the item update or the batch write makes the save report false.
    if (!configuration.setKeychainItems(std::move(items)) || !oneWrite.write()) return false;

    logMessage("[CTK] Añadido certificado con label " + redactedIdentifier(identifier), __FILE__, __LINE__, function);
    // The sign identity id is logged in full; redactedIdentifier leaves it visible in the label
    // too.
    logMessage("[CTK] Añadido certificado con id " + signIdentity.id, __FILE__, __LINE__, function);
    return true;
}

bool KalvorCryptoTokenKitService::removeCertificate(const KalvorUser& user, const KalvorSignIdentity& signIdentity) {
    const auto driver = driverConfiguration();
    if (!driver) return false;
    // The identifier is rebuilt from the user's current access token, so it matches the saved
    // registration only while that token is the same one used at save time.
    return driver->removeTokenConfiguration(tokenObjectIdentifier(user, signIdentity));
}

// Our own configurations go whatever they hold, also those left without items or unreadable, since their
// identifiers carry an access token; another configuration goes when it holds a certificate item. A removal
// that cannot be written (a full disk) stays owed to the next removal or start.
bool KalvorCryptoTokenKitService::removeAll() {
    const auto driver = driverConfiguration();
    // Without a plug-in there is nothing to remove, so this counts as success, unlike the other
    // operations.
    if (!driver) return true;
    std::set<std::string> withCertificate;
    // These are object IDs of certificate items. The predicate compares them with instance IDs, so
    // it depends on saveCertificate giving both the same text.
    for (const auto& item : certificateItems(*driver)) withCertificate.insert(item->objectID());
    // The result holds the removed instance IDs; an empty optional means the write failed.
    const auto removed = driver->removeTokenConfigurations([&](const std::string& instanceID) {
        return isTokenObjectIdentifier(instanceID) || withCertificate.count(instanceID) > 0;
    });
    if (!removed) {
        logMessage("[CTK] Error deleting certificates, they stay registered until the next removal or start", __FILE__,
                   __LINE__, "removeAll()");
        // Setting the flag makes removeOwedConfigurations repeat this removal at a later start.
        driver->setRemovalOwed(true);
        return false;
    }
    for (const auto& instanceID : *removed)
        logMessage("[CTK] Certificate deleted: " + redactedIdentifier(instanceID), __FILE__, __LINE__, "removeAll()");
    // The owed flag is cleared only after a removal has been written successfully.
    if (driver->removalOwed()) driver->setRemovalOwed(false);
    return true;
}

bool KalvorCryptoTokenKitService::removeOwedConfigurations() {
    const auto driver = driverConfiguration();
    // With no plug-in, or no removal owed, the registry is left alone and the call reports
    // success.
    if (!driver || !driver->removalOwed()) return true;
    return removeAll();
}

// Works like the user overload, except that the caller hands over the instance identifier
// directly.
bool KalvorCryptoTokenKitService::removeCertificate(const std::string& id) {
    logMessage(redactedIdentifier(id), __FILE__, __LINE__, "removeCertificate(id:)");
    const auto driver = driverConfiguration();
    if (!driver) return false;
    return driver->removeTokenConfiguration(id);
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
        // An item whose data does not parse as a certificate is left out of the list, though its
        // log line was still written.
        if (auto certificate = SecCertificate::fromData(item->data())) certificates.push_back(std::move(*certificate));
    }
    // The sort is stable, so certificates with equal hashes keep their item order.
    std::stable_sort(certificates.begin(), certificates.end(),
                     [](const SecCertificate& left, const SecCertificate& right) {
                         return left.hashValue() < right.hashValue();
                     });
    for (const auto& certificate : certificates) {
        // A certificate without a subject summary logs an empty name.
        logMessage("[CTK] Certificate: " + certificate.subjectSummary().value_or(""), __FILE__, __LINE__, function);
    }
    return certificates;
}
