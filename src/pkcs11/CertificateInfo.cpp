#include "pkcs11/CertificateInfo.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include "platform/SecCertificate.h"

namespace {

using X509Pointer = std::unique_ptr<X509, decltype(&X509_free)>;
using BignumPointer = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

template <typename Object, typename Encoder>
Data encoded(const Object* object, Encoder encode) {
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    if (length <= 0) return {};
    Data result(bytes, bytes + length);
    OPENSSL_free(bytes);
    return result;
}

X509Pointer parse(const Data& der) {
    const unsigned char* cursor = der.data();
    return X509Pointer(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
}

Data bignumParameter(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    BignumPointer number(raw, BN_free);
    Data bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

Data derLength(std::size_t length) {
    if (length < 0x80) return {static_cast<std::uint8_t>(length)};
    Data digits;
    for (; length > 0; length >>= 8) digits.insert(digits.begin(), static_cast<std::uint8_t>(length & 0xFF));
    digits.insert(digits.begin(), static_cast<std::uint8_t>(0x80 | digits.size()));
    return digits;
}

Data octetString(const Data& content) {
    Data result{0x04};
    const Data length = derLength(content.size());
    result.insert(result.end(), length.begin(), length.end());
    result.insert(result.end(), content.begin(), content.end());
    return result;
}

Data curveOid(const EVP_PKEY* key) {
    char name[80] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr) != 1) return {};
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef) nid = OBJ_txt2nid(name);
    if (nid == NID_undef) return {};
    return encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
}

bool fillKey(CertificateInfo& info, const EVP_PKEY* key, const SecCertificate::PublicKey& publicKey) {
    info.keyBits = publicKey.sizeInBits;
    if (publicKey.type == SecCertificate::KeyType::rsa) {
        info.keyType = CKK_RSA;
        info.modulus = bignumParameter(key, OSSL_PKEY_PARAM_RSA_N);
        info.publicExponent = bignumParameter(key, OSSL_PKEY_PARAM_RSA_E);
        return !info.modulus.empty() && !info.publicExponent.empty();
    }
    info.keyType = CKK_EC;
    info.ecParams = curveOid(key);
    info.ecPoint = octetString(publicKey.externalRepresentation);
    return !info.ecParams.empty();
}

}  // namespace

std::optional<CertificateInfo> CertificateInfo::fromDer(const Data& der) {
    const std::optional<SecCertificate> certificate = SecCertificate::fromData(der);
    const X509Pointer x509 = parse(der);
    if (!certificate || !x509) return std::nullopt;
    const std::optional<SecCertificate::PublicKey> publicKey = certificate->publicKey();
    const EVP_PKEY* key = X509_get0_pubkey(x509.get());
    if (!publicKey || key == nullptr) return std::nullopt;

    CertificateInfo info;
    info.der = der;
    info.subject = encoded(X509_get_subject_name(x509.get()), i2d_X509_NAME);
    info.issuer = encoded(X509_get_issuer_name(x509.get()), i2d_X509_NAME);
    info.serialNumber = encoded(X509_get0_serialNumber(x509.get()), i2d_ASN1_INTEGER);
    info.subjectSummary = certificate->subjectSummary();
    if (!fillKey(info, key, *publicKey)) return std::nullopt;
    return info;
}

std::size_t CertificateInfo::signatureLength() const {
    const std::size_t bytes = (static_cast<std::size_t>(keyBits) + 7) / 8;
    return keyType == CKK_EC ? 2 * bytes : bytes;
}
