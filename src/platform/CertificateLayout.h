#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/DerReader.h"

// Where the fields of one DER X.509 certificate lie in its bytes, found by walking its outline: the members of
// tbsCertificate in their order, the issuer's and the subject's Name down to their attributes, the
// public key's algorithm and key bits. Nothing else is checked (no signature, dates or extensions).
struct CertificateLayout {
    struct Attribute {
        DerReader::Bytes type;  // the OBJECT IDENTIFIER's content
        DerReader::Element value;
    };

    DerReader::Bytes serialNumber;  // the INTEGER, whole
    DerReader::Bytes issuer;        // the Name, whole
    DerReader::Bytes subject;       // the Name, whole
    // The subject's attributes as OpenSSL lists a Name's entries: set by set, each set in its encoded order.
    std::vector<Attribute> subjectAttributes;
    DerReader::Bytes keyAlgorithm;  // the OBJECT IDENTIFIER's content
    std::optional<DerReader::Element> keyParameters;
    std::uint8_t unusedKeyBits = 0;
    DerReader::Bytes key;  // the BIT STRING's content after its unused-bits byte

    // Absent when the bytes are not exactly one certificate: SEQUENCE { tbsCertificate, signatureAlgorithm,
    // signatureValue } with nothing after it.
    static std::optional<CertificateLayout> read(DerReader::Bytes der);
};
