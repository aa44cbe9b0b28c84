#include "platform/TKTokenKeychainKey.h"

// OpenSSL's parse of the certificate decides whether there is a key: the bytes alone cannot tell a point off its
// curve, or a certificate that OpenSSL refuses, from a sound one.
std::shared_ptr<TKTokenKeychainKey> TKTokenKeychainKey::make(const SecCertificate& certificate, std::string objectID) {
    std::shared_ptr<TKTokenKeychainKey> key = registered(certificate, std::move(objectID));
    if (key == nullptr || !key->verifyingKey()) return nullptr;
    return key;
}

std::shared_ptr<TKTokenKeychainKey> TKTokenKeychainKey::registered(const SecCertificate& certificate,
                                                                   std::string objectID) {
    std::optional<SecCertificate::PublicKey> publicKey = certificate.publicKey();
    if (!publicKey) return nullptr;
    return std::shared_ptr<TKTokenKeychainKey>(new TKTokenKeychainKey(certificate, std::move(objectID), std::move(*publicKey)));
}

const std::optional<SecKey>& TKTokenKeychainKey::verifyingKey() const {
    std::call_once(verifyingKeyMade_, [this] { verifyingKey_ = SecKey::publicKeyOf(certificate_); });
    return verifyingKey_;
}
