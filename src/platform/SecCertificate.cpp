/*
 * Wraps DER certificate bytes in one shared record that is never changed after creation:
 * fromData() keeps the bytes and their CertificateLayout, and names, serial number and subject
 * summary come straight from that layout. The key is read once per record. RSA and EC keys whose
 * encoding is already in the form OpenSSL writes back use the layout's bytes as they stand; other
 * keys are read from OpenSSL's parse of the certificate, which is also done only once. All
 * SecCertificate objects holding the same record share both results.
 */
#include "platform/SecCertificate.h"

#include <algorithm>
#include <mutex>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/CertificateLayout.h"
#include "platform/Crypto.h"
#include "platform/DerText.h"

namespace {

using Bytes = DerReader::Bytes;

constexpr std::uint8_t rsaEncryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
constexpr std::uint8_t ecPublicKey[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
constexpr std::uint8_t commonName[] = {0x55, 0x04, 0x03};
constexpr std::uint8_t organizationName[] = {0x55, 0x04, 0x0A};

// orderBits is reported as the key's size; coordinateBytes is one coordinate's length, rounded up
// to whole bytes (521 bits gives 66).
struct NamedCurve {
    Bytes identifier;  // the OBJECT IDENTIFIER's content
    int orderBits;
    std::size_t coordinateBytes;
};

constexpr std::uint8_t prime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
constexpr std::uint8_t secp384r1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
constexpr std::uint8_t secp521r1[] = {0x2B, 0x81, 0x04, 0x00, 0x23};
constexpr std::uint8_t secp256k1[] = {0x2B, 0x81, 0x04, 0x00, 0x0A};
constexpr std::uint8_t brainpoolP256r1[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x07};
constexpr std::uint8_t brainpoolP384r1[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0B};
constexpr std::uint8_t brainpoolP512r1[] = {0x2B, 0x24, 0x03, 0x03, 0x02, 0x08, 0x01, 0x01, 0x0D};

// The curves cards use. A key over any other curve is left to OpenSSL, so that its answer stays OpenSSL's.
constexpr NamedCurve namedCurves[] = {
    {prime256v1, 256, 32},      {secp384r1, 384, 48},       {secp521r1, 521, 66},       {secp256k1, 256, 32},
    {brainpoolP256r1, 256, 32}, {brainpoolP384r1, 384, 48}, {brainpoolP512r1, 512, 64},
};

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;

bool same(Bytes left, Bytes right) { return std::ranges::equal(left, right); }

Data dataOf(Bytes bytes) { return Data(bytes.begin(), bytes.end()); }

// {00 00} gives an empty span; {00 80 01} gives {80 01}.
Bytes withoutLeadingZeros(Bytes number) {
    const auto first = std::ranges::find_if(number, [](std::uint8_t byte) { return byte != 0; });
    return number.subspan(static_cast<std::size_t>(first - number.begin()));
}

// {00 80 01} gives 16 bits; {01 00} starts at 16 and loses 7 while the top byte shifts up to its
// set bit, giving 9. The loop ends because the first digit is non-zero.
int bitLength(Bytes number) {
    const Bytes digits = withoutLeadingZeros(number);
    if (digits.empty()) return 0;
    int bits = static_cast<int>(digits.size()) * 8;
    for (std::uint8_t top = digits[0]; (top & 0x80) == 0; top <<= 1) --bits;
    return bits;
}

struct RsaIntegers {
    DerReader::Element modulus;
    DerReader::Element publicExponent;
};

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }
std::optional<RsaIntegers> rsaIntegers(Bytes key) {
    DerReader outer(key);
    const auto sequence = outer.next(DerReader::sequence);
    // Nothing may follow the sequence, nor the two integers inside it.
    if (!sequence || !outer.atEnd()) return std::nullopt;
    DerReader numbers(sequence->content);
    const auto modulus = numbers.next(DerReader::integer);
    const auto publicExponent = numbers.next(DerReader::integer);
    if (!modulus || !publicExponent || !numbers.atEnd()) return std::nullopt;
    return RsaIntegers{*modulus, *publicExponent};
}

// On top of DerReader's shortest-form check, the first byte must have its top bit clear, so a
// negative integer fails.
bool isShortestPositive(Bytes integer) { return DerReader::isShortestInteger(integer) && integer[0] < 0x80; }

// OpenSSL writes the key back in the shortest form: the certificate's bytes are its answer only when they
// are in that form already.
std::optional<SecCertificate::KeyReading> plainRsaReading(const CertificateLayout& layout) {
    const std::optional<RsaIntegers> integers = rsaIntegers(layout.key);
    // Any unused bits in the key's BIT STRING send the key to OpenSSL.
    if (layout.unusedKeyBits != 0 || !integers || !isShortestPositive(integers->modulus.content) ||
        !isShortestPositive(integers->publicExponent.content))
        return std::nullopt;
    const SecCertificate::PublicKey publicKey{SecCertificate::KeyType::rsa, bitLength(integers->modulus.content),
                                              dataOf(layout.key)};
    // The numbers lose their sign byte: a modulus encoded 00 C3 ... gives C3 ....
    const SecCertificate::RsaNumbers numbers{dataOf(withoutLeadingZeros(integers->modulus.content)),
                                             dataOf(withoutLeadingZeros(integers->publicExponent.content))};
    return SecCertificate::KeyReading{publicKey, numbers, std::nullopt};
}

// ECParameters' namedCurve choice; null for other parameters.
const DerReader::Element* curveIdentifier(const CertificateLayout& layout) {
    const std::optional<DerReader::Element>& parameters = layout.keyParameters;
    // Parameters that are not an OBJECT IDENTIFIER give null, so such keys go to OpenSSL.
    return parameters && parameters->tag == DerReader::objectIdentifier ? &*parameters : nullptr;
}

const NamedCurve* namedCurveOf(const CertificateLayout& layout) {
    const DerReader::Element* identifier = curveIdentifier(layout);
    if (identifier == nullptr) return nullptr;
    const auto found = std::ranges::find_if(
        namedCurves, [&](const NamedCurve& curve) { return same(curve.identifier, identifier->content); });
    // find_if over the C array returns a pointer into it, which is returned as is.
    return found == std::end(namedCurves) ? nullptr : found;
}

// Compressed (02 or 03 || X) or uncompressed (04 || X || Y); OpenSSL writes either back as it read it.
bool isPlainPoint(Bytes point, const NamedCurve& curve) {
    // For a curve with 32-byte coordinates an uncompressed point is 65 bytes and a compressed one
    // 33; any other length or first byte goes to OpenSSL.
    if (point.empty()) return false;
    if (point[0] == 0x04) return point.size() == 1 + 2 * curve.coordinateBytes;
    return (point[0] == 0x02 || point[0] == 0x03) && point.size() == 1 + curve.coordinateBytes;
}

std::optional<SecCertificate::KeyReading> plainEcReading(const CertificateLayout& layout) {
    const NamedCurve* curve = namedCurveOf(layout);
    if (layout.unusedKeyBits != 0 || curve == nullptr || !isPlainPoint(layout.key, *curve)) return std::nullopt;
    const SecCertificate::PublicKey publicKey{SecCertificate::KeyType::ecSecPrimeRandom, curve->orderBits,
                                              dataOf(layout.key)};
    // The curve is the identifier element's full encoding, tag and length included, the same form
    // i2d_ASN1_OBJECT gives in curveOf().
    return SecCertificate::KeyReading{publicKey, std::nullopt, dataOf(curveIdentifier(layout)->encoding)};
}

std::optional<SecCertificate::KeyType> keyType(EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: return SecCertificate::KeyType::rsa;
    case EVP_PKEY_EC: return SecCertificate::KeyType::ecSecPrimeRandom;
    // Keys of any other type get no reading, so publicKey() is empty for them.
    default: return std::nullopt;
    }
}

template <typename Object, typename Encoder>
Data encoded(const Object* object, Encoder encode) {
    // Starting from a null pointer lets the encoder allocate the output, which is freed with
    // OPENSSL_free. A length of zero or less gives an empty Data, which callers take as failure.
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    if (length <= 0) return {};
    Data result(bytes, bytes + length);
    OPENSSL_free(bytes);
    return result;
}

Data bignumParameter(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    // A failed lookup gives an empty Data, and so does a zero value, since BN_num_bytes is 0 for
    // it.
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    Data bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    // BN_bn2bin writes big-endian with no leading zeros, the same form plainRsaReading() yields.
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

std::optional<Data> curveOf(const EVP_PKEY* key) {
    char name[80] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr) != 1)
        return std::nullopt;
    // The group name is tried as a short name first, then as long name or dotted text.
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef) nid = OBJ_txt2nid(name);
    if (nid == NID_undef) return std::nullopt;
    Data identifier = encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

std::optional<SecCertificate::KeyReading> openSslReading(const X509* certificate) {
    EVP_PKEY* key = X509_get0_pubkey(certificate);
    if (key == nullptr) return std::nullopt;
    const std::optional<SecCertificate::KeyType> type = keyType(key);
    if (!type) return std::nullopt;
    Data representation = encoded(key, i2d_PublicKey);
    if (representation.empty()) return std::nullopt;
    // The key size is OpenSSL's count of bits, not one worked out from the bytes.
    SecCertificate::KeyReading reading{{*type, EVP_PKEY_get_bits(key), std::move(representation)}, {}, {}};
    if (*type == SecCertificate::KeyType::rsa)
        reading.rsaNumbers = SecCertificate::RsaNumbers{bignumParameter(key, OSSL_PKEY_PARAM_RSA_N),
                                                        bignumParameter(key, OSSL_PKEY_PARAM_RSA_E)};
    else
        reading.curve = curveOf(key);
    return reading;
}

X509Pointer parsed(const Data& der) {
    const unsigned char* cursor = der.data();
    X509Pointer certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    // d2i_X509 moves the cursor past what it read; bytes left over reject the certificate even
    // when a certificate was read.
    if (cursor != der.data() + der.size()) return X509Pointer(nullptr, X509_free);
    return certificate;
}

}  // namespace

// Made once per certificate and never moved, so that the layout's views into the bytes stay valid.
struct SecCertificate::Shared {
    explicit Shared(const Data& bytes) : der(bytes) {}

    // Const, and the record is never moved, because the layout's views point into these bytes.
    const Data der;
    CertificateLayout layout;
    std::once_flag parsing;
    X509Pointer certificate{nullptr, X509_free};
    std::once_flag keyRead;
    // Stays empty when the key algorithm is neither RSA nor EC or no reading succeeds.
    std::optional<KeyReading> key;
};

SecCertificate::SecCertificate(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

std::optional<SecCertificate> SecCertificate::fromData(const Data& der) {
    auto shared = std::make_shared<Shared>(der);
    // The layout is read from the record's own copy, not from der, so its views outlive the
    // argument.
    std::optional<CertificateLayout> layout = CertificateLayout::read(shared->der);
    if (!layout) return std::nullopt;
    shared->layout = std::move(*layout);
    return SecCertificate(std::move(shared));
}

const Data& SecCertificate::data() const { return shared_->der; }

std::optional<std::string> SecCertificate::subjectSummary() const {
    const std::vector<CertificateLayout::Attribute>& attributes = shared_->layout.subjectAttributes;
    // The first commonName wins, then the first organizationName; failing both, the first
    // attribute's value, and nothing when the subject has no attributes.
    for (Bytes type : {Bytes(commonName), Bytes(organizationName)}) {
        const auto found = std::ranges::find_if(
            attributes, [&](const CertificateLayout::Attribute& attribute) { return same(attribute.type, type); });
        if (found != attributes.end()) return utf8FromDerString(found->value);
    }
    if (attributes.empty()) return std::nullopt;
    return utf8FromDerString(attributes.front().value);
}

// A key whose bytes are not the answer as they stand (a curve outside the table, an unusual encoding) is
// OpenSSL's to read, so that the answer stays what it was; either way every part of the key comes from the
// same reading.
const std::optional<SecCertificate::KeyReading>& SecCertificate::keyReading() const {
    // call_once makes concurrent first callers wait for a single reading; an unknown algorithm
    // returns early and leaves key empty.
    std::call_once(shared_->keyRead, [this] {
        const CertificateLayout& layout = shared_->layout;
        const bool rsa = same(layout.keyAlgorithm, rsaEncryption);
        if (!rsa && !same(layout.keyAlgorithm, ecPublicKey)) return;
        shared_->key = rsa ? plainRsaReading(layout) : plainEcReading(layout);
        // x509() may be null when OpenSSL rejects the bytes, so a key the layout alone cannot give
        // may end with no reading.
        if (!shared_->key) shared_->key = openSslReading(x509());
    });
    return shared_->key;
}

std::optional<SecCertificate::PublicKey> SecCertificate::publicKey() const {
    const std::optional<KeyReading>& reading = keyReading();
    if (!reading) return std::nullopt;
    return reading->publicKey;
}

Data SecCertificate::subjectName() const { return dataOf(shared_->layout.subject); }

Data SecCertificate::issuerName() const { return dataOf(shared_->layout.issuer); }

Data SecCertificate::serialNumber() const { return dataOf(shared_->layout.serialNumber); }

std::optional<SecCertificate::RsaNumbers> SecCertificate::rsaNumbers() const {
    const std::optional<KeyReading>& reading = keyReading();
    if (!reading) return std::nullopt;
    return reading->rsaNumbers;
}

std::optional<Data> SecCertificate::ecCurve() const {
    const std::optional<KeyReading>& reading = keyReading();
    if (!reading) return std::nullopt;
    return reading->curve;
}

std::int64_t SecCertificate::hashValue() const {
    const Data digest = sha256(data());
    std::uint64_t value = 0;
    // The digest's first eight bytes, big-endian: a digest starting 01 02 ... 08 gives
    // 0x0102030405060708; a set top bit makes the value negative.
    for (std::size_t index = 0; index < 8; ++index) value = (value << 8) | digest[index];
    return static_cast<std::int64_t>(value);
}

const x509_st* SecCertificate::x509() const {
    // A failed parse is stored as null and never retried.
    std::call_once(shared_->parsing, [this] { shared_->certificate = parsed(shared_->der); });
    return shared_->certificate.get();
}
