#include "platform/TKTokenKeychainKey.h"

std::shared_ptr<TKTokenKeychainKey> TKTokenKeychainKey::make(const SecCertificate& certificate, std::string objectID) {
    std::optional<SecCertificate::PublicKey> publicKey = certificate.publicKey();
    if (!publicKey) return nullptr;
    return std::shared_ptr<TKTokenKeychainKey>(new TKTokenKeychainKey(certificate, std::move(objectID), std::move(*publicKey)));
}

const std::optional<SecKey>& TKTokenKeychainKey::verifyingKey() const {
    std::call_once(verifyingKeyMade_, [this] { verifyingKey_ = SecKey::publicKeyOf(certificate_); });
    return verifyingKey_;
}
