#pragma once

#include <memory>
#include <optional>

#include "platform/Data.h"
#include "platform/SecCertificate.h"
#include "platform/SecKeyAlgorithm.h"

struct evp_pkey_st;

// A certificate's public key, which checks signatures as the Security framework's SecKeyVerifySignature
// does.
class SecKey {
public:
    // Absent when the certificate's key is neither RSA nor EC.
    static std::optional<SecKey> publicKeyOf(const SecCertificate& certificate);

    // Whether the key's private half made the signature over the signed data with the algorithm. The
    // signed data is what the algorithm's name says it takes: a DigestInfo for the PKCS#1 v1.5 raw-digest
    // form, the digest for the other digest forms. RSA signatures may lack leading zero bytes; ECDSA ones are
    // r||s at full width. Only the PKCS#1 v1.5 digest forms and ECDSA in RFC 4754 form are checked; every
    // other algorithm answers false.
    bool verifySignature(SecKeyAlgorithm algorithm, const Data& signedData, const Data& signature) const;

private:
    explicit SecKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}

    bool verifyRsa(const char* digest, const Data& signedData, const Data& signature) const;
    bool verifyEcdsa(const Data& signedData, const Data& signature) const;

    std::shared_ptr<evp_pkey_st> key_;
};
