/*
 * Checks the certificate facts that CertificateInfo gives a card, field by field, against what
 * OpenSSL reads from the same DER. Each RSA and EC key size gets its own certificate from one test
 * authority. A key that is neither RSA nor EC must give no CertificateInfo at all.
 */
#include <string>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "pkcs11/CertificateInfo.h"
#include "platform/SecCertificate.h"
#include "support/AlteredCertificate.h"
#include "support/OpenSslCertificateFields.h"
#include "support/TestCertificateAuthority.h"

namespace {

// Wraps bytes in a DER OCTET STRING: tag 0x04, then the length. From 128 bytes up, the length
// takes a 0x81 byte before it, so 133 bytes of content begin 0x04 0x81 0x85. This holds only for
// content under 256 bytes, which covers every key here.
Data octetString(const Data& content) {
    Data bytes{0x04};
    if (content.size() >= 0x80) bytes.push_back(0x81);
    bytes.push_back(static_cast<std::uint8_t>(content.size()));
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

// What a card shows of its certificate against what OpenSSL reads of it.
TEST(CertificateInfoTest, ShowsTheCertificateAsOpenSslReadsIt) {
    // signatureLength is the size the card reports. For RSA it is the modulus in bytes (2048 / 8 =
    // 256). For EC it is two coordinates: P-521 rounds up to 66 bytes each, 132 in all.
    struct Case {
        std::string name;
        KeyPointer key;
        std::size_t signatureLength;
        bool unusedKeyBit = false;
    };
    Case cases[] = {
        {"RSA 2048", TestCertificateAuthority::makeRsaKey(2048), 256},
        {"RSA 3072", TestCertificateAuthority::makeRsaKey(3072), 384},
        {"EC P-256", TestCertificateAuthority::makeEcKey("P-256"), 64},
        {"EC P-384", TestCertificateAuthority::makeEcKey("P-384"), 96},
        {"EC P-521", TestCertificateAuthority::makeEcKey("P-521"), 132},
        {"RSA 2048 whose key has an unused bit", TestCertificateAuthority::makeRsaKey(2048), 256, true},
    };
    const TestCertificateAuthority authority;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Data issued =
            authority.issueCertificateDer(c.key.get(), {{{"C", "ES"}, {"CN", "MARÍA PÉREZ - 12345678Z"}}});
        // The altered DER feeds both OpenSSL and SecCertificate, so the expected values come from
        // the same bytes the card shows.
        const Data der = c.unusedKeyBit ? withUnusedKeyBit(issued) : issued;
        const auto expected = OpenSslCertificateFields::read(der);
        const auto certificate = SecCertificate::fromData(der);
        ASSERT_TRUE(expected && certificate);
        const auto info = CertificateInfo::fromCertificate(*certificate);
        ASSERT_TRUE(info);
        // The card must hand back the certificate exactly as given, altered bytes included.
        EXPECT_EQ(info->der, der);
        EXPECT_EQ(info->subject, expected->subject);
        EXPECT_EQ(info->issuer, expected->issuer);
        EXPECT_EQ(info->serialNumber, expected->serialNumber);
        EXPECT_EQ(info->subjectSummary, expected->subjectSummary);
        EXPECT_EQ(info->keyBits, expected->keyBits);
        EXPECT_EQ(info->signatureLength(), c.signatureLength);
        // OpenSSL's key type decides which set of fields must be filled; the other set must be
        // empty.
        const bool rsa = expected->keyType == EVP_PKEY_RSA;
        EXPECT_EQ(info->keyType, rsa ? CKK_RSA : CKK_EC);
        EXPECT_EQ(info->modulus, rsa ? expected->modulus : Data{});
        EXPECT_EQ(info->publicExponent, rsa ? expected->publicExponent : Data{});
        EXPECT_EQ(info->ecParams, rsa ? Data{} : expected->curve);
        // The card gives the EC point wrapped as an OCTET STRING around the key bytes OpenSSL
        // reports.
        EXPECT_EQ(info->ecPoint, rsa ? Data{} : octetString(expected->publicKey));
    }
}

TEST(CertificateInfoTest, ACertificateWhoseKeyIsNeitherRsaNorEcShowsNothing) {
    const TestCertificateAuthority authority;
    // ED25519 is neither RSA nor EC.
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    const auto certificate = SecCertificate::fromData(authority.issueCertificateDer(key.get(), {{{"CN", "Ana"}}}));
    ASSERT_TRUE(certificate);
    EXPECT_FALSE(CertificateInfo::fromCertificate(*certificate));
}

}  // namespace
