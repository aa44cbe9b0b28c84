#pragma once

#include <optional>
#include <string>

#include <p11-kit/pkcs11.h>

#include "platform/Data.h"
#include "platform/SecCertificate.h"

// What the objects of one virtual card show of its certificate, in the encodings PKCS#11 asks for.
struct CertificateInfo {
    Data der;
    Data subject;       // DER Name
    Data issuer;        // DER Name
    Data serialNumber;  // DER INTEGER
    std::optional<std::string> subjectSummary;
    CK_KEY_TYPE keyType = CKK_RSA;
    int keyBits = 0;
    Data modulus;         // RSA, big-endian
    Data publicExponent;  // RSA, big-endian
    Data ecParams;        // EC: DER OBJECT IDENTIFIER of the named curve
    Data ecPoint;         // EC: DER OCTET STRING wrapping the uncompressed point

    // Absent when the certificate's key is neither RSA nor an EC named curve.
    static std::optional<CertificateInfo> fromCertificate(const SecCertificate& certificate);

    // The exact length of a signature by this key: the modulus length for RSA, r||s for ECDSA.
    std::size_t signatureLength() const;
};
