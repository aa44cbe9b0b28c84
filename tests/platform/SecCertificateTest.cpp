/*
 * Checks that SecCertificate accepts only a single, exactly sized DER certificate, and that it
 * reads names, serial number, subject summary and public key as OpenSSL does.
 * TestCertificateAuthority issues certificates on the fly from keys of several RSA sizes and EC
 * curves, and from subjects in each directory string type. OpenSslCertificateFields reads the same
 * bytes to supply the expected values. Helpers build DER headers by hand to produce encodings that
 * must be refused. Further tests cover a key with an unused bit, a key of neither type, one lazy
 * OpenSSL parse shared by copies, and a certificate that OpenSSL refuses.
 */
#include <openssl/core_names.h>
#include <openssl/pem.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/SecCertificate.h"
#include "platform/SecKey.h"
#include "support/AlteredCertificate.h"
#include "support/OpenSslCertificateFields.h"
#include "support/TestCertificateAuthority.h"

namespace {

// Names a key to generate. compressedPoint matters only for EC keys.
struct KeyKind {
    std::string name;  // "RSA-<bits>" or an EC curve's name
    bool compressedPoint = false;
};

// A name starting "RSA-" gives an RSA key of the bits after the prefix, so "RSA-3072" gives 3072
// bits. Any other name is passed to makeEcKey as a curve, and the point format is set to
// compressed when asked.
KeyPointer makeKey(const KeyKind& kind) {
    if (kind.name.starts_with("RSA-")) return TestCertificateAuthority::makeRsaKey(std::stoul(kind.name.substr(4)));
    KeyPointer key = TestCertificateAuthority::makeEcKey(kind.name.c_str());
    if (kind.compressedPoint)
        EVP_PKEY_set_utf8_string_param(key.get(), OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "compressed");
    return key;
}

std::string utf16(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

// Writes each code point as four big-endian bytes, the layout of a UniversalString. For example,
// U+00F1 becomes 00 00 00 F1.
std::string ucs4(const std::u32string& text) {
    std::string bytes;
    for (char32_t character : text)
        for (int shift : {24, 16, 8, 0}) bytes += static_cast<char>((character >> shift) & 0xFF);
    return bytes;
}

// The key type maps an RSA key to rsa and any other key to ecSecPrimeRandom. RSA numbers must
// exist only for RSA keys, and a curve only for EC keys.
void expectSameAsOpenSsl(const SecCertificate& certificate, const OpenSslCertificateFields& expected) {
    EXPECT_EQ(certificate.subjectName(), expected.subject);
    EXPECT_EQ(certificate.issuerName(), expected.issuer);
    EXPECT_EQ(certificate.serialNumber(), expected.serialNumber);
    EXPECT_EQ(certificate.subjectSummary(), expected.subjectSummary);
    const auto publicKey = certificate.publicKey();
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey->type, expected.keyType == EVP_PKEY_RSA ? SecCertificate::KeyType::rsa
                                                                : SecCertificate::KeyType::ecSecPrimeRandom);
    EXPECT_EQ(publicKey->sizeInBits, expected.keyBits);
    EXPECT_EQ(publicKey->externalRepresentation, expected.publicKey);
    const auto rsa = certificate.rsaNumbers();
    EXPECT_EQ(rsa.has_value(), expected.keyType == EVP_PKEY_RSA);
    if (rsa) {
        EXPECT_EQ(rsa->modulus, expected.modulus);
        EXPECT_EQ(rsa->publicExponent, expected.publicExponent);
    }
    EXPECT_EQ(certificate.ecCurve(), expected.keyType == EVP_PKEY_EC ? std::optional(expected.curve) : std::nullopt);
    EXPECT_NE(certificate.x509(), nullptr);
}

// The encoding of a SEQUENCE with this content, its length written with the bytes given.
Data sequenceWithLength(const Data& lengthBytes, const Data& content) {
    Data bytes{0x30};
    bytes.insert(bytes.end(), lengthBytes.begin(), lengthBytes.end());
    bytes.insert(bytes.end(), content.begin(), content.end());
    return bytes;
}

Data contentOf(const Data& der) {
    // A short length takes one byte. A long length has its top bit set, and its low seven bits
    // count the length bytes that follow, so 0x82 gives a header of 2 + 2 = 4 bytes.
    const std::size_t headerSize = (der.at(1) & 0x80) ? 2 + (der[1] & 0x7F) : 2;
    return Data(der.begin() + static_cast<std::ptrdiff_t>(headerSize), der.end());
}

Data bigEndian(std::size_t value, std::size_t width) {
    Data bytes(width);
    // Fills from the last byte back, shifting eight bits per byte, and drops bits beyond the
    // width. For example, 0x1234 in width 3 gives 00 12 34.
    for (std::size_t index = width; index-- > 0; value >>= 8) bytes[index] = static_cast<std::uint8_t>(value & 0xFF);
    return bytes;
}

// Builds the long form: 0x80 ORed with the count of length bytes, then the length big-endian. For
// example, 300 in width 2 gives 82 01 2C.
Data longLength(std::size_t length, std::size_t width) {
    Data bytes{static_cast<std::uint8_t>(0x80 | width)};
    const Data digits = bigEndian(length, width);
    bytes.insert(bytes.end(), digits.begin(), digits.end());
    return bytes;
}

TEST(SecCertificateTest, SummaryIsTheCommonNameElseTheOrganisationElseTheFirstField) {
    struct Case {
        std::vector<std::string> subject;
        std::optional<std::string> summary;
    };
    // A common name wins, else the organisation, else the value of the first field. An empty
    // subject has no summary.
    const Case cases[] = {
        {{"C=ES", "O=Kalvor", "CN=MARÍA PÉREZ - 12345678Z"}, "MARÍA PÉREZ - 12345678Z"},
        {{"C=ES", "O=Kalvor", "OU=Firma"}, "Kalvor"},
        {{"C=ES", "serialNumber=IDCES-1"}, "ES"},
        {{}, std::nullopt},
    };
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeEcKey();
    for (const Case& c : cases) {
        auto certificate = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), c.subject)));
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->subjectSummary(), c.summary);
    }
}

TEST(SecCertificateTest, OnlyExactlyOneDerCertificateIsACertificate) {
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeRsaKey();
    const Data der = TestCertificateAuthority::derFromPem(authority.issueCertificate(key.get(), {"CN=Someone"}));
    Data trailing = der;
    trailing.push_back(0);
    Data truncated(der.begin(), der.end() - 1);
    const Data content = contentOf(der);
    // Rebuilding the header with a two-byte long length must reproduce the issued bytes exactly,
    // so the variants below are built the same way as a real certificate.
    ASSERT_EQ(sequenceWithLength(longLength(content.size(), 2), content), der);
    Data wrongTag = der;
    wrongTag[0] = 0x31;
    // BER's indefinite length: 0x80, then the content, then two end-of-contents bytes. DER forbids
    // this form.
    Data indefinite = sequenceWithLength({0x80}, content);
    indefinite.insert(indefinite.end(), {0x00, 0x00});
    EXPECT_TRUE(SecCertificate::fromData(der));
    EXPECT_EQ(SecCertificate::fromData(der)->data(), der);
    // Every case must be refused: a missing or extra byte, another tag, a length that is
    // indefinite, too long or past the end, and SEQUENCEs that hold no certificate.
    const struct {
        std::string name;
        Data bytes;
    } cases[] = {
        {"nothing", Data{}},
        {"text", dataFromString("not a certificate")},
        {"with a byte after it", trailing},
        {"truncated", truncated},
        {"a SET instead of a SEQUENCE", wrongTag},
        {"an indefinite length", indefinite},
        {"a length past the end", sequenceWithLength(longLength(content.size() + 1, 2), content)},
        {"a length with too many bytes", sequenceWithLength(longLength(content.size(), 5), content)},
        {"a bare SEQUENCE", {0x30, 0x00}},
        {"a SEQUENCE of an INTEGER", {0x30, 0x03, 0x02, 0x01, 0x05}},
        {"the certificate's content alone", content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SecCertificate::fromData(c.bytes));
    }
}

TEST(SecCertificateTest, PublicKeyOfRsaAndEcCertificates) {
    const TestCertificateAuthority authority;
    KeyPointer rsa = TestCertificateAuthority::makeRsaKey(2048);
    KeyPointer ec = TestCertificateAuthority::makeEcKey();
    auto rsaKey = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(rsa.get(), {"CN=R"})))->publicKey();
    auto ecKey = SecCertificate::fromData(TestCertificateAuthority::derFromPem(authority.issueCertificate(ec.get(), {"CN=E"})))->publicKey();
    ASSERT_TRUE(rsaKey && ecKey);
    EXPECT_EQ(rsaKey->type, SecCertificate::KeyType::rsa);
    EXPECT_EQ(rsaKey->sizeInBits, 2048);
    EXPECT_EQ(rsaKey->externalRepresentation.at(0), 0x30);  // a DER SEQUENCE (RSAPublicKey)
    EXPECT_EQ(ecKey->type, SecCertificate::KeyType::ecSecPrimeRandom);
    EXPECT_EQ(ecKey->sizeInBits, 256);
    // An uncompressed P-256 point is the 0x04 prefix followed by two 32-byte coordinates, 1 + 64 =
    // 65 bytes.
    EXPECT_EQ(ecKey->externalRepresentation.size(), 65u);
    EXPECT_EQ(ecKey->externalRepresentation.at(0), 0x04);
}

// Every field read from the bytes against what OpenSSL reads of the same certificate.
TEST(SecCertificateTest, ReadsEveryFieldAsOpenSslReadsIt) {
    struct Case {
        std::string name;
        KeyKind key;
        CertificateShape shape;
    };
    const SubjectEntry country{"C", "ES"};
    // The cases cover three RSA sizes and several curves, including a compressed point and P-224.
    // They include subjects that fall back to the organisation or the first field, a first set
    // with two fields and each directory string type. They also include a version 1 certificate,
    // and serial numbers that have the top bit set, are negative or are twenty bytes long.
    const Case cases[] = {
        {"RSA 2048 with a common name", {"RSA-2048"}, {{country, {"O", "Kalvor"}, {"CN", "MARÍA PÉREZ - 12345678Z"}}}},
        {"RSA 3072", {"RSA-3072"}, {{{"CN", "Ana"}}}},
        {"RSA 4096", {"RSA-4096"}, {{{"CN", "Ana"}}}},
        {"EC P-256", {"P-256"}, {{{"CN", "Eneko"}}}},
        {"EC P-384", {"P-384"}, {{{"CN", "Eneko"}}}},
        {"EC P-521", {"P-521"}, {{{"CN", "Eneko"}}}},
        {"EC secp256k1", {"secp256k1"}, {{{"CN", "Eneko"}}}},
        {"EC brainpoolP256r1", {"brainpoolP256r1"}, {{{"CN", "Eneko"}}}},
        {"EC brainpoolP384r1", {"brainpoolP384r1"}, {{{"CN", "Eneko"}}}},
        {"EC brainpoolP512r1", {"brainpoolP512r1"}, {{{"CN", "Eneko"}}}},
        {"EC P-256 with a compressed point", {"P-256", true}, {{{"CN", "Eneko"}}}},
        {"EC P-224, a curve left to OpenSSL", {"P-224"}, {{{"CN", "Eneko"}}}},
        {"only an organisation", {"P-256"}, {{country, {"O", "Kalvor"}, {"OU", "Firma"}}}},
        {"neither: the first field", {"P-256"}, {{country, {"serialNumber", "IDCES-1"}}}},
        {"neither, and a single field", {"P-256"}, {{{"serialNumber", "IDCES-1"}}}},
        {"an empty subject", {"P-256"}, {}},
        {"two fields in the first set", {"P-256"}, {{{"serialNumber", "IDCES-1"}, {"C", "ES", MBSTRING_UTF8, true}}}},
        {"an empty common name", {"P-256"}, {{{"CN", "", V_ASN1_UTF8STRING}}}},
        {"a UTF8String", {"P-256"}, {{{"CN", "\xC3\x91" "and\xC3\xBA \xF0\x9D\x84\x9E", V_ASN1_UTF8STRING}}}},
        {"a PrintableString", {"P-256"}, {{{"CN", "Espa\xF1" "a", V_ASN1_PRINTABLESTRING}}}},
        {"a T61String", {"P-256"}, {{{"CN", "M\xFCller", V_ASN1_T61STRING}}}},
        {"an IA5String", {"P-256"}, {{{"CN", "caf\xE9", V_ASN1_IA5STRING}}}},
        {"a BMPString", {"P-256"}, {{{"CN", utf16(u"Jos\u00E9 M\u00FCller \u20AC"), V_ASN1_BMPSTRING}}}},
        {"a UniversalString", {"P-256"}, {{{"CN", ucs4(U"\U0001D11E \u00F1"), V_ASN1_UNIVERSALSTRING}}}},
        {"an organisation as a BMPString", {"P-256"}, {{country, {"O", utf16(u"Kalv\u00F6r"), V_ASN1_BMPSTRING}}}},
        {"version 1, without the version field or extensions", {"RSA-2048"}, {{{"CN", "Ana"}}, "", true}},
        {"a serial number with its top bit set", {"P-256"}, {{{"CN", "Ana"}}, "80F1"}},
        {"a negative serial number", {"P-256"}, {{{"CN", "Ana"}}, "-1234"}},
        {"a serial number of twenty bytes", {"P-256"}, {{{"CN", "Ana"}}, "7F0102030405060708090A0B0C0D0E0F10111213"}},
    };
    const TestCertificateAuthority authority;
    // Each kind of key is generated once and reused by later cases. The map key adds " compressed"
    // so the compressed P-256 key is kept apart from the plain one.
    std::map<std::string, KeyPointer> keys;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keyName = c.key.name + (c.key.compressedPoint ? " compressed" : "");
        if (!keys.contains(keyName)) keys.emplace(keyName, makeKey(c.key));
        const Data der = authority.issueCertificateDer(keys.at(keyName).get(), c.shape);
        // The expected values come from OpenSSL reading the same bytes, so both readers must
        // accept them before anything is compared.
        const auto expected = OpenSslCertificateFields::read(der);
        const auto certificate = SecCertificate::fromData(der);
        ASSERT_TRUE(expected);
        ASSERT_TRUE(certificate);
        EXPECT_EQ(certificate->data(), der);
        expectSameAsOpenSsl(*certificate, *expected);
    }
}

// OpenSSL reads the key without the bit its BIT STRING says is unused, which changes the exponent: every
// part of the key is that one reading, the exponent on its own included.
TEST(SecCertificateTest, AnRsaKeyWithAnUnusedBitIsReadWhollyAsOpenSslReadsIt) {
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeRsaKey(2048);
    const Data der = withUnusedKeyBit(authority.issueCertificateDer(key.get(), {{{"CN", "Ana"}}}));
    const auto expected = OpenSslCertificateFields::read(der);
    const auto certificate = SecCertificate::fromData(der);
    ASSERT_TRUE(expected && certificate);
    // Checking that OpenSSL read a changed exponent ensures the alteration took effect. Without
    // it, both readers could agree on an unaltered key and the test would prove nothing.
    ASSERT_EQ(expected->publicExponent, (Data{0x01, 0x00, 0x00}));
    expectSameAsOpenSsl(*certificate, *expected);
}

TEST(SecCertificateTest, AKeyNeitherRsaNorEcHasNoPublicKey) {
    const TestCertificateAuthority authority;
    // Ed25519 is neither RSA nor EC. The certificate still parses and keeps its names, but it has
    // no public key, RSA numbers or curve.
    KeyPointer key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free);
    ASSERT_TRUE(key);
    const Data der = authority.issueCertificateDer(key.get(), {{{"CN", "Ana"}}});
    const auto expected = OpenSslCertificateFields::read(der);
    const auto certificate = SecCertificate::fromData(der);
    ASSERT_TRUE(expected && certificate);
    EXPECT_EQ(expected->keyType, EVP_PKEY_ED25519);
    EXPECT_FALSE(certificate->publicKey());
    EXPECT_FALSE(certificate->rsaNumbers());
    EXPECT_FALSE(certificate->ecCurve());
    EXPECT_EQ(certificate->subjectSummary(), "Ana");
    EXPECT_EQ(certificate->subjectName(), expected->subject);
}

TEST(SecCertificateTest, CopiesShareOneOpenSslParseMadeOnFirstUse) {
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeEcKey();
    const auto certificate = SecCertificate::fromData(authority.issueCertificateDer(key.get(), {{{"CN", "Ana"}}}));
    ASSERT_TRUE(certificate);
    // Eight copies call x509() at the same time from separate threads. All of them, and the
    // original afterwards, must get the same pointer, so the parse is shared by every copy rather
    // than made per copy.
    std::vector<SecCertificate> copies(8, *certificate);
    std::vector<const x509_st*> parsed(copies.size());
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < copies.size(); ++index)
        threads.emplace_back([&, index] { parsed[index] = copies[index].x509(); });
    for (std::thread& thread : threads) thread.join();
    ASSERT_NE(parsed[0], nullptr);
    for (const x509_st* each : parsed) EXPECT_EQ(each, parsed[0]);
    EXPECT_EQ(certificate->x509(), parsed[0]);
}

// A common name that is not UTF-8 fits the outline, but OpenSSL refuses the whole certificate.
TEST(SecCertificateTest, ACertificateOpenSslRefusesKeepsWhatItsBytesSay) {
    const TestCertificateAuthority authority;
    KeyPointer key = TestCertificateAuthority::makeEcKey();
    Data der = authority.issueCertificateDer(key.get(), {{{"CN", "Ana", V_ASN1_UTF8STRING}}});
    // The encoded common name attribute: 0x06 tags its object identifier and 0x0C a three-byte
    // UTF8String. Offset 7 is the first character.
    const Data commonName{0x06, 0x03, 0x55, 0x04, 0x03, 0x0C, 0x03, 'A', 'n', 'a'};
    const auto found = std::search(der.begin(), der.end(), commonName.begin(), commonName.end());
    ASSERT_NE(found, der.end());
    *(found + 7) = 0xFF;
    // 0xFF is never valid in UTF-8, so OpenSSL refuses the whole certificate while its DER outline
    // stays intact.
    ASSERT_FALSE(OpenSslCertificateFields::read(der));

    // SecCertificate still accepts the certificate, but with no OpenSSL parse there is no x509, no
    // SecKey and no summary. The public key is still read from the raw bytes, 256 bits for this EC
    // key.
    const auto certificate = SecCertificate::fromData(der);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->x509(), nullptr);
    EXPECT_FALSE(SecKey::publicKeyOf(*certificate));
    EXPECT_FALSE(certificate->subjectSummary());
    const auto publicKey = certificate->publicKey();
    ASSERT_TRUE(publicKey);
    EXPECT_EQ(publicKey->sizeInBits, 256);
}

}  // namespace
