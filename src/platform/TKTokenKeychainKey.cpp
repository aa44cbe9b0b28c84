#include "platform/TKTokenKeychainKey.h"

// OpenSSL's parse of the certificate decides whether there is a key: the bytes alone cannot tell a point off its
// curve, or a certificate that OpenSSL refuses, from a sound one. That costs OpenSSL's start-up, and one parse
// per certificate, wherever keys are made (a process that reads the registry too), and the key that checks
// signatures is then at hand.
std::shared_ptr<TKTokenKeychainKey> TKTokenKeychainKey::make(const SecCertificate& certificate, std::string objectID) {
    std::optional<SecCertificate::PublicKey> publicKey = certificate.publicKey();
    std::optional<SecKey> verifyingKey = SecKey::publicKeyOf(certificate);
    if (!publicKey || !verifyingKey) return nullptr;
    return std::shared_ptr<TKTokenKeychainKey>(
        new TKTokenKeychainKey(certificate, std::move(objectID), std::move(*publicKey), std::move(*verifyingKey)));
}
