#include "platform/TKTokenKeychainKey.h"

// The certificate's bytes alone cannot tell a point off its curve, or a certificate that OpenSSL refuses,
// from a sound one: OpenSSL's own parse of the key decides, as it decided before keys were read from the bytes.
std::shared_ptr<TKTokenKeychainKey> TKTokenKeychainKey::make(const SecCertificate& certificate, std::string objectID) {
    std::optional<SecCertificate::PublicKey> publicKey = certificate.publicKey();
    std::optional<SecKey> verifyingKey = SecKey::publicKeyOf(certificate);
    if (!publicKey || !verifyingKey) return nullptr;
    return std::shared_ptr<TKTokenKeychainKey>(
        new TKTokenKeychainKey(certificate, std::move(objectID), std::move(*publicKey), std::move(*verifyingKey)));
}
