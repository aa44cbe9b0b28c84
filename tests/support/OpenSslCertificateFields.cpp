/*
 * Parses a DER certificate with OpenSSL and copies its fields into plain bytes or text. The names
 * and the serial number go through the i2d encoders, and a subject summary comes from the name's
 * entries. The public key gives its type, size and encoding, plus RSA or EC details read from its
 * parameters. Each OpenSSL buffer is freed before its field is returned.
 */
#include "support/OpenSslCertificateFields.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace {

using Bytes = OpenSslCertificateFields::Bytes;

template <typename Object, typename Encoder>
Bytes encoded(const Object* object, Encoder encode) {
    // With a null output pointer, the i2d encoder allocates the buffer itself; a length of 0 or
    // less gives empty bytes.
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    if (length <= 0) return {};
    Bytes result(bytes, bytes + length);
    OPENSSL_free(bytes);
    return result;
}

std::optional<std::string> entryText(const X509_NAME* name, int index) {
    const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, index);
    if (entry == nullptr) return std::nullopt;
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::optional<std::string> summary(const X509_NAME* subject) {
    for (int nid : {NID_commonName, NID_organizationName}) {
        const int index = X509_NAME_get_index_by_NID(subject, nid, -1);
        // The first entry of the first kind found decides: if its text cannot be converted, the
        // answer is empty and the next kind is not tried.
        if (index >= 0) return entryText(subject, index);
    }
    return entryText(subject, 0);
}

Bytes bignum(const EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return {};
    // The bytes are big-endian with no leading zeros, so an exponent of 65537 gives the three
    // bytes 01 00 01.
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    BN_free(number);
    return bytes;
}

Bytes curve(const EVP_PKEY* key) {
    char name[80] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, nullptr) != 1) return {};
    int nid = OBJ_sn2nid(name);
    // The group name is tried as a short name, then as a long name or a dotted number.
    if (nid == NID_undef) nid = OBJ_txt2nid(name);
    return nid == NID_undef ? Bytes{} : encoded(OBJ_nid2obj(nid), i2d_ASN1_OBJECT);
}

void readKey(EVP_PKEY* key, OpenSslCertificateFields& fields) {
    fields.keyType = EVP_PKEY_get_base_id(key);
    fields.keyBits = EVP_PKEY_get_bits(key);
    fields.publicKey = encoded(key, i2d_PublicKey);
    if (fields.keyType == EVP_PKEY_RSA) {
        fields.modulus = bignum(key, OSSL_PKEY_PARAM_RSA_N);
        fields.publicExponent = bignum(key, OSSL_PKEY_PARAM_RSA_E);
    } else if (fields.keyType == EVP_PKEY_EC) {
        fields.curve = curve(key);
    }
}

}  // namespace

std::optional<OpenSslCertificateFields> OpenSslCertificateFields::read(const Bytes& der) {
    const unsigned char* cursor = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())),
                                                            X509_free);
    // Bytes left over after the certificate count as a refusal.
    if (!certificate || cursor != der.data() + der.size()) return std::nullopt;
    OpenSslCertificateFields fields;
    fields.subject = encoded(X509_get_subject_name(certificate.get()), i2d_X509_NAME);
    fields.issuer = encoded(X509_get_issuer_name(certificate.get()), i2d_X509_NAME);
    fields.serialNumber = encoded(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER);
    fields.subjectSummary = summary(X509_get_subject_name(certificate.get()));
    // The key from X509_get0_pubkey belongs to the certificate and is not freed here; without a
    // key, the key fields stay 0 and empty.
    if (EVP_PKEY* key = X509_get0_pubkey(certificate.get())) readKey(key, fields);
    return fields;
}
