/*
 * Checks TKTokenKeychainKey::make against certificates that a test authority issues for RSA, EC
 * and Ed25519 keys, some of them altered byte by byte after issue. Every certificate, altered or
 * not, must still parse as a SecCertificate, and make must return a key exactly in the cases
 * marked made. When it does, the key's public key bytes and size must equal what
 * OpenSslCertificateFields reads from the same DER, and its certificate data must be those bytes
 * unchanged.
 */
#include "platform/TKTokenKeychainKey.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "support/AlteredCertificate.h"
#include "support/OpenSslCertificateFields.h"
#include "support/TestCertificateAuthority.h"

namespace {

// Finds the first copy of the pattern and sets its eighth byte, the 'A' of "Ana", to 0xFF, a byte
// that never occurs in valid UTF-8. No length field changes, so only the content of the string
// becomes invalid.
Data withCommonNameNotUtf8(const Data& der) {
    const Data commonName{0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x03, 'A', 'n', 'a'};
    Data altered = der;
    const auto found = std::search(altered.begin(), altered.end(), commonName.begin(), commonName.end());
    if (found == altered.end()) throw std::invalid_argument("no common name \"Ana\" as a UTF8String");
    *(found + 7) = 0xFF;
    return altered;
}

Data unchanged(const Data& der) { return der; }

// A key is made exactly when OpenSSL reads the certificate's key, and then it is OpenSSL's key, although the
// certificate's other fields are read from its bytes alone.
TEST(TKTokenKeychainKeyTest, AKeyIsMadeOnlyOfACertificateWhoseKeyOpenSslReads) {
    struct Case {
        std::string name;
        std::function<KeyPointer()> key;
        std::function<Data(const Data&)> alter;
        bool made;
    };
    const Case cases[] = {
        {"RSA", [] { return TestCertificateAuthority::makeRsaKey(2048); }, unchanged, true},
        {"EC", [] { return TestCertificateAuthority::makeEcKey("P-256"); }, unchanged, true},
        {"RSA whose key has an unused bit", [] { return TestCertificateAuthority::makeRsaKey(2048); },
         withUnusedKeyBit, true},
        {"EC whose point is off its curve", [] { return TestCertificateAuthority::makeEcKey("P-256"); },
         withPointOffItsCurve, false},
        {"EC in a certificate OpenSSL refuses", [] { return TestCertificateAuthority::makeEcKey("P-256"); },
         withCommonNameNotUtf8, false},
        {"Ed25519", [] { return KeyPointer(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free); },
         unchanged, false},
    };
    const TestCertificateAuthority authority;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeyPointer key = c.key();
        const Data der = c.alter(authority.issueCertificateDer(key.get(), {{{"CN", "Ana", V_ASN1_UTF8STRING}}}));
        // Parsed from the altered bytes. Every case must still give a certificate here, so any
        // refusal below comes from make alone.
        const auto certificate = SecCertificate::fromData(der);
        ASSERT_TRUE(certificate);

        const auto made = TKTokenKeychainKey::make(*certificate, "id");

        // make returns null for the three rows marked false: the point off its curve, the refused
        // common name and Ed25519.
        ASSERT_EQ(made != nullptr, c.made);
        if (!made) continue;
        const auto expected = OpenSslCertificateFields::read(der);
        ASSERT_TRUE(expected);
        EXPECT_EQ(made->publicKeyData(), expected->publicKey);
        EXPECT_EQ(made->keySizeInBits(), expected->keyBits);
        // The certificate is kept byte for byte, including any alteration.
        EXPECT_EQ(made->certificateData(), der);
    }
}

}  // namespace
