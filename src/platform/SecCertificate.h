#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/Data.h"

struct x509_st;

// A certificate made from its DER bytes. What it offers is read from the bytes themselves, without OpenSSL,
// so that a process reading certificates at start-up does not pay for OpenSSL's start-up and its X.509 parse;
// OpenSSL parses the certificate only when x509() is asked for. Copies share the bytes and that parse.
class SecCertificate {
public:
    enum class KeyType { rsa, ecSecPrimeRandom };

    struct PublicKey {
        KeyType type;
        int sizeInBits;
        // RSA: the PKCS#1 RSAPublicKey structure; EC: the point as the certificate holds it (04 || X || Y when
        // uncompressed).
        Data externalRepresentation;
    };

    // Unsigned big-endian numbers without leading zero bytes.
    struct RsaNumbers {
        Data modulus;
        Data publicExponent;
    };

    // The key as one reading gives it: every part from the certificate's bytes, or every part from OpenSSL.
    struct KeyReading {
        PublicKey publicKey;
        std::optional<RsaNumbers> rsaNumbers;  // RSA only
        std::optional<Data> curve;             // EC over a named curve only: its DER OBJECT IDENTIFIER
    };

    // Absent when the bytes are not exactly one DER certificate.
    static std::optional<SecCertificate> fromData(const Data& der);

    // A move copies as well, which costs no more, so that no certificate is ever left without its bytes.
    SecCertificate(const SecCertificate&) = default;
    SecCertificate& operator=(const SecCertificate&) = default;

    const Data& data() const;
    // The subject's common name; else its organisation; else its first field. Absent when the subject
    // has none of them, or when that field's text does not convert to UTF-8.
    std::optional<std::string> subjectSummary() const;
    // Absent for a key that is neither RSA nor EC.
    std::optional<PublicKey> publicKey() const;
    // The DER encodings, whole, of the subject's and the issuer's Name and of the serial number's INTEGER.
    Data subjectName() const;
    Data issuerName() const;
    Data serialNumber() const;
    // Absent when the key is not RSA.
    std::optional<RsaNumbers> rsaNumbers() const;
    // The DER OBJECT IDENTIFIER of the key's named curve; absent when the key is not EC over a named curve.
    std::optional<Data> ecCurve() const;
    // Stable across processes: taken from the certificate's bytes.
    std::int64_t hashValue() const;
    bool operator==(const SecCertificate& other) const { return data() == other.data(); }
    // OpenSSL's parse of the certificate, made on first use, for code that reads more of it than this class
    // offers; null when OpenSSL refuses the certificate.
    const x509_st* x509() const;

private:
    struct Shared;

    explicit SecCertificate(std::shared_ptr<Shared> shared);
    // Made on first use; absent for a key that is neither RSA nor EC, and for one that OpenSSL is left to read
    // and cannot.
    const std::optional<KeyReading>& keyReading() const;

    std::shared_ptr<Shared> shared_;
};
