#include "platform/SecCertificate.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/Crypto.h"

namespace {

std::optional<std::string> entryText(X509_NAME* name, int index) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    if (entry == nullptr) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::optional<SecCertificate::KeyType> keyType(EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: return SecCertificate::KeyType::rsa;
    case EVP_PKEY_EC: return SecCertificate::KeyType::ecSecPrimeRandom;
    default: return std::nullopt;
    }
}

}  // namespace

SecCertificate::SecCertificate(Data der, std::shared_ptr<x509_st> certificate)
    : der_(std::move(der)), certificate_(std::move(certificate)) {}

std::optional<SecCertificate> SecCertificate::fromData(const Data& der) {
    const unsigned char* cursor = der.data();
    X509* parsed = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    if (parsed == nullptr) return std::nullopt;
    std::shared_ptr<X509> certificate(parsed, X509_free);
    if (cursor != der.data() + der.size()) return std::nullopt;  // bytes after the certificate
    return SecCertificate(der, std::move(certificate));
}

std::optional<std::string> SecCertificate::subjectSummary() const {
    X509_NAME* subject = X509_get_subject_name(certificate_.get());
    if (subject == nullptr) return std::nullopt;
    for (int nid : {NID_commonName, NID_organizationName}) {
        const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
        if (index >= 0) return entryText(subject, index);
    }
    return entryText(subject, 0);
}

std::optional<SecCertificate::PublicKey> SecCertificate::publicKey() const {
    EVP_PKEY* key = X509_get0_pubkey(certificate_.get());
    if (key == nullptr) return std::nullopt;
    const std::optional<KeyType> type = keyType(key);
    if (!type) return std::nullopt;
    unsigned char* encoded = nullptr;
    const int length = i2d_PublicKey(key, &encoded);
    if (length <= 0) return std::nullopt;
    Data representation(encoded, encoded + length);
    OPENSSL_free(encoded);
    return PublicKey{*type, EVP_PKEY_get_bits(key), std::move(representation)};
}

std::int64_t SecCertificate::hashValue() const {
    const Data digest = sha256(der_);
    std::uint64_t value = 0;
    for (std::size_t index = 0; index < 8; ++index) value = (value << 8) | digest[index];
    return static_cast<std::int64_t>(value);
}
