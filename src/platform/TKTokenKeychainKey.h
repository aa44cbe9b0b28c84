#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Data.h"
#include "platform/SecCertificate.h"
#include "platform/SecKey.h"
#include "platform/TKTokenKeychainItem.h"

// The private key that goes with a certificate; its type, size and public key come from the certificate.
class TKTokenKeychainKey : public TKTokenKeychainItem {
public:
    // Null when the certificate's key is of a kind that a token cannot offer (neither RSA nor EC), or when OpenSSL
    // refuses the certificate or its key.
    static std::shared_ptr<TKTokenKeychainKey> make(const SecCertificate& certificate, std::string objectID);
    // A key read back from the registry, which only keys that make() accepted reach: OpenSSL's start-up and its
    // parse wait for the first signature check instead of landing on every host's start. Null when the
    // certificate's key is of a kind that a token cannot offer.
    static std::shared_ptr<TKTokenKeychainKey> registered(const SecCertificate& certificate, std::string objectID);

    SecCertificate::KeyType keyType() const { return publicKey_.type; }
    int keySizeInBits() const { return publicKey_.sizeInBits; }
    const Data& publicKeyData() const { return publicKey_.externalRepresentation; }
    // The DER bytes of the certificate the key was made from.
    const Data& certificateData() const { return certificate_.data(); }
    // The certificate's public key, to check what this key is said to have signed; absent when OpenSSL refuses it.
    const std::optional<SecKey>& verifyingKey() const;

    bool canSign = false;
    bool canDecrypt = false;
    bool isSuitableForLogin = false;

private:
    TKTokenKeychainKey(const SecCertificate& certificate, std::string objectID, SecCertificate::PublicKey publicKey)
        : TKTokenKeychainItem(std::move(objectID)), certificate_(certificate), publicKey_(std::move(publicKey)) {}

    SecCertificate certificate_;
    SecCertificate::PublicKey publicKey_;
    mutable std::once_flag verifyingKeyMade_;
    mutable std::optional<SecKey> verifyingKey_;
};
