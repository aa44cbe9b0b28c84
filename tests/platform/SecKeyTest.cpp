/*
 * Tests SecKey::verifySignature with public keys taken from fake signing identities' certificates,
 * all issued by one test authority. A table of cases pairs a key, an algorithm, the signed bytes
 * and a signature with the expected answer, so that only a correct combination verifies. A second
 * test searches for an RSA signature that begins with a zero byte and checks that it still
 * verifies once those zeros are stripped.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/SecKey.h"
#include "support/FakeSignIdentity.h"

namespace {

Data bytes(const std::string& text) { return dataFromString(text); }

// Takes the key from the identity's DER certificate, so each check uses only what the certificate
// carries and not the identity object itself.
SecKey publicKeyOf(const FakeSignIdentity& identity) {
    return SecKey::publicKeyOf(*SecCertificate::fromData(identity.certificateDer())).value();
}

class SecKeyTest : public testing::Test {
protected:
    TestCertificateAuthority authority;
    FakeSignIdentity rsa{"rsa", SignIdentityKind::Rsa, authority};
    FakeSignIdentity ec{"ec", SignIdentityKind::Ec, authority};
    // Issued by the same authority as rsa but a separate identity, so its key must refuse rsa's
    // signatures in the "another key" case.
    FakeSignIdentity otherRsa{"other-rsa", SignIdentityKind::Rsa, authority};
    // Thirty-two bytes of 0x11, the length of a SHA-256 digest, passed as given to the digest
    // algorithms below.
    const std::string digest32 = std::string(32, '\x11');
};

TEST_F(SecKeyTest, OnlyTheKeysOwnSignatureOfTheseBytesUnderThisAlgorithmVerifies) {
    // Twenty bytes, the length of a SHA-1 digest, for the SHA-1 case.
    const std::string digest20(20, '\x22');
    // A 19-byte prefix followed by digest32, 51 bytes in all; the raw-algorithm cases sign and
    // verify these bytes.
    const std::string digestInfo = std::string("\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19) + digest32;
    // Signed once and reused, so the failing rows test this one signature against other bytes,
    // algorithms, keys and lengths.
    const std::string rsaSignature = *rsa.sign(RawSignatureAlgorithm::RsaSha256, digest32);
    struct Case {
        std::string name;
        const FakeSignIdentity* key;
        SecKeyAlgorithm algorithm;
        std::string signedData;
        std::string signature;
        bool verifies;
    };
    // The first five rows must verify and the rest must not. The fourth row expects rsaSignature,
    // made with RsaSha256 over digest32, to verify under the raw algorithm over digestInfo, so
    // both signings must yield the same bytes. Each failing row changes one thing: the bytes, the
    // algorithm, the key, the content or length of the signature (256 bytes of 0x5a, one extra
    // zero byte, empty), a 63-byte ECDSA value, an RSA algorithm on an EC key, or a PSS algorithm.
    const Case cases[] = {
        {"RSA SHA-256", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, rsaSignature, true},
        {"RSA SHA-1", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, digest20,
         *rsa.sign(RawSignatureAlgorithm::RsaSha1, digest20), true},
        {"RSA over a DigestInfo", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, digestInfo,
         *rsa.sign(RawSignatureAlgorithm::RsaPkcs1, digestInfo), true},
        {"the same signature as a DigestInfo's", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, digestInfo,
         rsaSignature, true},
        {"ECDSA r||s", &ec, kSecKeyAlgorithmECDSASignatureRFC4754, digest32, *ec.sign(RawSignatureAlgorithm::Ecdsa, digest32), true},
        {"other bytes", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, std::string(32, '\x12'), rsaSignature, false},
        {"another algorithm", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, digest32, rsaSignature, false},
        {"another key", &otherRsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, rsaSignature, false},
        {"random bytes", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, std::string(256, '\x5a'), false},
        {"too long", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, rsaSignature + '\0', false},
        {"empty", &rsa, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, "", false},
        {"ECDSA of a short width", &ec, kSecKeyAlgorithmECDSASignatureRFC4754, digest32, std::string(63, '\x01'), false},
        {"an RSA algorithm with an EC key", &ec, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, digest32, rsaSignature, false},
        {"an algorithm never checked", &rsa, kSecKeyAlgorithmRSASignatureDigestPSSSHA256, digest32, rsaSignature, false},
    };
    // Each row gets a fresh key from its identity, and a mismatch prints the row's name.
    for (const Case& c : cases)
        EXPECT_EQ(publicKeyOf(*c.key).verifySignature(c.algorithm, bytes(c.signedData), bytes(c.signature)), c.verifies)
            << c.name;
}

// An RSA signature is a number below the modulus; a writer that drops its leading zero bytes still signed.
TEST_F(SecKeyTest, AnRsaSignatureWithoutItsLeadingZerosVerifies) {
    // Tries up to 2000 inputs. Attempt 0 gives the first 28 bytes of digest32 followed by "1000",
    // 32 bytes in all, and every later attempt keeps that length because the suffix stays four
    // digits, from "1000" to "2999".
    for (int attempt = 0; attempt < 2000; ++attempt) {
        const std::string input = digest32.substr(0, 28) + std::to_string(1000 + attempt);
        const std::string signature = *rsa.sign(RawSignatureAlgorithm::RsaSha256, input);
        // Only a signature whose first byte is zero is useful here; the others are skipped.
        if (signature.front() != '\0') continue;
        // Strips every leading zero byte, so the shortened signature is shorter than the
        // full-length one.
        const std::string shortened = signature.substr(signature.find_first_not_of('\0'));
        EXPECT_TRUE(publicKeyOf(rsa).verifySignature(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, bytes(input),
                                                     bytes(shortened)));
        // One such signature is enough, so the test ends after the first one it checks.
        return;
    }
    // Reached only when none of the 2000 signatures began with a zero byte; the test is then
    // skipped rather than failed.
    GTEST_SKIP() << "no signature with a leading zero byte came up";
}

}  // namespace
