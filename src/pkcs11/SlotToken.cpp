/*
 * Builds the virtual card for one token configuration and answers what that card can do. make
 * takes the first certificate item and the first key item, takes the sign identity from the
 * instance identifier, reads the certificate, and then has the factory build the objects with
 * handles from the shared source. The mechanism list is learnt once, by opening a token session
 * and asking it about each mechanism of the certificate's key type.
 */
#include "pkcs11/SlotToken.h"

#include <algorithm>
#include <cstdio>

#include "platform/Crypto.h"
#include "platform/TKToken.h"
#include "platform/TKTokenDriver.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/TKTokenSession.h"

namespace {

// The identity part of "<access token>|<sign identity>|<account kind>"; absent unless there are three parts.
std::optional<std::string> signIdentity(const std::string& instanceID) {
    const auto first = instanceID.find('|');
    if (first == std::string::npos) return std::nullopt;
    const auto second = instanceID.find('|', first + 1);
    // A third bar means four or more parts. For example, "t|id|k" gives first 1 and second 4, so
    // the identity is "id", while "t|id" and "t|id|k|x" give nothing. An empty middle, as in
    // "t||k", still counts.
    if (second == std::string::npos || instanceID.find('|', second + 1) != std::string::npos) return std::nullopt;
    return instanceID.substr(first + 1, second - first - 1);
}

// Only the first item of the asked type counts; later items of that type in the same configuration
// are ignored.
template <typename Item>
std::shared_ptr<Item> firstItem(const TKTokenConfiguration& configuration) {
    for (const auto& item : configuration.keychainItems())
        if (auto found = std::dynamic_pointer_cast<Item>(item)) return found;
    return nullptr;
}

}  // namespace

std::shared_ptr<SlotToken> SlotToken::make(CK_SLOT_ID slotID, const TKTokenConfiguration& configuration,
                                           const TokenObjectFactory::HandleSource& nextHandle) {
    const auto certificateItem = firstItem<TKTokenKeychainCertificate>(configuration);
    const auto keyItem = firstItem<TKTokenKeychainKey>(configuration);
    const std::optional<std::string> identity = signIdentity(configuration.instanceID());
    if (!certificateItem || !keyItem || !identity) return nullptr;
    std::optional<CertificateInfo> certificate = CertificateInfo::fromCertificate(certificateItem->certificate());
    if (!certificate) return nullptr;
    auto token = std::make_shared<SlotToken>(slotID, configuration, keyItem->objectID(), *identity,
                                             std::move(*certificate));
    // The objects are built after the token exists, so the factory gets the token's own
    // certificate and label. The identity's bytes become every object's CKA_ID. privateKeyHandle
    // reads the last object, and the factory's order makes that the private key.
    token->objects_ = TokenObjectFactory(token->certificate_, token->label_, dataFromString(*identity)).make(nextHandle);
    return token;
}

// label_ reads certificate_ and identityID_, which works because both are declared, and so
// initialised, before it. Without a subject summary, the label is the sign identity.
SlotToken::SlotToken(CK_SLOT_ID slotID, TKTokenConfiguration configuration, std::string keyObjectID,
                     std::string identityID, CertificateInfo certificate)
    : slotID_(slotID),
      configuration_(std::move(configuration)),
      keyObjectID_(std::move(keyObjectID)),
      identityID_(std::move(identityID)),
      certificate_(std::move(certificate)),
      label_(certificate_.subjectSummary.value_or(identityID_)) {}

std::string SlotToken::serialNumber() const {
    const Data digest = sha256(dataFromString(identityID_));
    std::string text;
    // Takes the first eight digest bytes as two upper-case hex digits each; a byte 0x0A gives
    // "0A", so the serial is always sixteen characters. digits holds two digits and the
    // terminator.
    for (std::size_t index = 0; index < 8; ++index) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", digest[index]);
        text += digits;
    }
    return text;
}

const TokenObject* SlotToken::object(CK_OBJECT_HANDLE handle) const {
    // A linear search over the card's objects; an unknown handle gives null.
    const auto found = std::ranges::find(objects_, handle, &TokenObject::handle);
    return found == objects_.end() ? nullptr : &*found;
}

std::shared_ptr<TKTokenSession> SlotToken::openTokenSession(TKTokenDriver& driver) const {
    const TKResult<std::shared_ptr<TKToken>> token = driver.tokenForConfiguration(driver, configuration_);
    // Both driver steps can fail or yield nothing, and each of these ends as null rather than an
    // exception.
    if (!token || !token.value()) return nullptr;
    const TKResult<std::shared_ptr<TKTokenSession>> session = token.value()->createSession(*token.value());
    return session ? session.value() : nullptr;
}

const std::vector<Mechanism>& SlotToken::mechanisms(TKTokenDriver& driver) const {
    // call_once makes concurrent callers share one query. If no token session opens, the empty
    // list is stored for good, and the card then supports no mechanism.
    std::call_once(mechanismsAsked_, [&] { mechanisms_ = supportedMechanisms(driver); });
    return mechanisms_;
}

bool SlotToken::supports(TKTokenDriver& driver, CK_MECHANISM_TYPE type) const {
    return std::ranges::find(mechanisms(driver), type, &Mechanism::type) != mechanisms(driver).end();
}

std::vector<Mechanism> SlotToken::supportedMechanisms(TKTokenDriver& driver) const {
    std::vector<Mechanism> supported;
    const std::shared_ptr<TKTokenSession> session = openTokenSession(driver);
    if (!session) return supported;
    // Only mechanisms of the certificate's key type are put to the token session, so an RSA card
    // is never asked about EC algorithms.
    for (const Mechanism& mechanism : Mechanism::all())
        if (mechanism.keyType == certificate_.keyType &&
            session->supportsOperation(*session, TKTokenOperation::signData, keyObjectID_,
                                       TKTokenKeyAlgorithm(mechanism.algorithm)))
            supported.push_back(mechanism);
    return supported;
}
