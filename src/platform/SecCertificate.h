#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Data.h"

struct x509_st;

// A certificate made from its DER bytes.
class SecCertificate {
public:
    enum class KeyType { rsa, ecSecPrimeRandom };

    struct PublicKey {
        KeyType type;
        int sizeInBits;
        // RSA: the PKCS#1 RSAPublicKey structure; EC: the uncompressed point (04 || X || Y).
        Data externalRepresentation;
    };

    // Absent when the bytes are not exactly one DER certificate.
    static std::optional<SecCertificate> fromData(const Data& der);

    const Data& data() const { return der_; }
    // The subject's common name; else its organisation; else its first field. Absent when the subject
    // has none of them.
    std::optional<std::string> subjectSummary() const;
    // Absent for a key that is neither RSA nor EC.
    std::optional<PublicKey> publicKey() const;
    // Stable across processes: taken from the certificate's bytes.
    std::int64_t hashValue() const;
    bool operator==(const SecCertificate& other) const { return der_ == other.der_; }

private:
    SecCertificate(Data der, std::shared_ptr<x509_st> certificate);
    Data der_;
    std::shared_ptr<x509_st> certificate_;
};
