#pragma once

#include <optional>
#include <string>
#include <vector>

// What OpenSSL reads of a DER certificate, field by field: the reference for code that reads certificates
// without OpenSSL.
struct OpenSslCertificateFields {
    using Bytes = std::vector<unsigned char>;

    Bytes subject;       // i2d_X509_NAME
    Bytes issuer;        // i2d_X509_NAME
    Bytes serialNumber;  // i2d_ASN1_INTEGER
    // The common name, else the organisation, else the first entry (X509_NAME_get_index_by_NID), through
    // ASN1_STRING_to_UTF8.
    std::optional<std::string> subjectSummary;
    int keyType = 0;  // EVP_PKEY_get_base_id; 0 without a key
    int keyBits = 0;  // EVP_PKEY_get_bits
    Bytes publicKey;  // i2d_PublicKey
    Bytes modulus;          // RSA, BN_bn2bin
    Bytes publicExponent;   // RSA, BN_bn2bin
    Bytes curve;            // EC: the group's OBJECT IDENTIFIER, i2d_ASN1_OBJECT

    // Absent when d2i_X509 refuses the bytes or leaves some of them unread.
    static std::optional<OpenSslCertificateFields> read(const Bytes& der);
};
