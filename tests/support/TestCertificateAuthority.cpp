/*
 * Creates an EC certificate authority in memory and issues certificates signed by it with OpenSSL.
 * The constructor self-signs the authority's certificate. Both sign() overloads lead into the
 * CertificateShape one, which sets the version, serial, validity window, subject, issuer name and
 * extensions, then signs with the authority's key. The issue methods choose the subject and
 * extensions and encode the result as PEM or DER; the write methods save PEM files for servers and
 * clients.
 */
#include "support/TestCertificateAuthority.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// The memory BIO's data is copied into the string before the BIO is freed.
std::string pemOf(X509* certificate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), certificate);
    char* bytes = nullptr;
    long length = BIO_get_mem_data(bio.get(), &bytes);
    return std::string(bytes, static_cast<size_t>(length));
}

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate authority: ") + what);
}

SubjectEntry subjectEntry(const std::string& field) {
    // Splits at the first '=': "O=a=b" gives field "O" and value "a=b".
    auto equals = field.find('=');
    require(equals != std::string::npos, "subject field without '='");
    return {field.substr(0, equals), field.substr(equals + 1)};
}

void addSubjectEntry(X509_NAME* name, const SubjectEntry& entry) {
    // Location -1 appends the attribute; set -1 adds it to the last relative name, while 0 starts
    // a new one.
    require(X509_NAME_add_entry_by_txt(name, entry.field.c_str(), entry.type,
                                       reinterpret_cast<const unsigned char*>(entry.bytes.data()),
                                       static_cast<int>(entry.bytes.size()), -1, entry.joinsPreviousSet ? -1 : 0) == 1,
            "subject field");
}

void setSerialNumber(X509* certificate, const std::string& hex) {
    BIGNUM* number = nullptr;
    // BN_hex2bn returns how many characters it consumed, counting a leading '-'. So "-1A" gives 3
    // and passes, while "1Z" gives 1 and throws.
    require(BN_hex2bn(&number, hex.c_str()) == static_cast<int>(hex.size()), "serial number");
    const bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    require(set, "serial number");
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    // No configuration database is used; the issuer is passed so that "keyid" can copy the
    // issuer's subject key identifier.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// Shared by every authority in the process and atomic, so automatic serial numbers differ across
// instances and threads.
std::atomic<long> nextSerial{1000};

// What a card holder's signing certificate carries.
const std::vector<std::pair<int, std::string>> signerExtensions = {
    {NID_basic_constraints, "critical,CA:FALSE"},
    {NID_key_usage, "critical,digitalSignature,nonRepudiation"},
    {NID_ext_key_usage, "clientAuth,emailProtection"},
    {NID_authority_key_identifier, "keyid"},
};

}  // namespace

KeyPointer TestCertificateAuthority::makeRsaKey(unsigned bits) {
    KeyPointer key(EVP_RSA_gen(bits), EVP_PKEY_free);
    require(key != nullptr, "RSA key");
    return key;
}

KeyPointer TestCertificateAuthority::makeEcKey(const char* curve) {
    KeyPointer key(EVP_EC_gen(curve), EVP_PKEY_free);
    require(key != nullptr, "EC key");
    return key;
}

std::string TestCertificateAuthority::privateKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* bytes = nullptr;
    long length = BIO_get_mem_data(bio.get(), &bytes);
    return std::string(bytes, static_cast<size_t>(length));
}

std::vector<unsigned char> TestCertificateAuthority::derFromPem(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    CertificatePointer certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    unsigned char* der = nullptr;
    // Text that is not a PEM certificate gives length 0 and an empty result; OPENSSL_free accepts
    // the still-null der.
    const int length = certificate ? i2d_X509(certificate.get(), &der) : 0;
    std::vector<unsigned char> bytes(der, der + std::max(length, 0));
    OPENSSL_free(der);
    return bytes;
}

TestCertificateAuthority::TestCertificateAuthority()
    : key_(makeEcKey()), certificate_(nullptr, X509_free) {
    certificate_ = sign(key_.get(), {"CN=Vantreo Test CA", "O=Vantreo tests"},
                        {{NID_basic_constraints, "critical,CA:TRUE"},
                         {NID_key_usage, "critical,keyCertSign,cRLSign"},
                         {NID_subject_key_identifier, "hash"}});
    certificatePem_ = pemOf(certificate_.get());
}

CertificatePointer TestCertificateAuthority::sign(EVP_PKEY* subjectKey, const std::vector<std::string>& subjectFields,
                                                  const Extensions& extensions) const {
    CertificateShape shape;
    for (const auto& field : subjectFields) shape.subject.push_back(subjectEntry(field));
    return sign(subjectKey, shape, extensions);
}

CertificatePointer TestCertificateAuthority::sign(EVP_PKEY* subjectKey, const CertificateShape& shape,
                                                  const Extensions& extensions) const {
    CertificatePointer certificate(X509_new(), X509_free);
    // X509 version values are zero-based: 0 encodes version 1 and 2 encodes version 3.
    X509_set_version(certificate.get(), shape.version1 ? 0 : 2);
    if (shape.serialNumber.empty())
        ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), nextSerial++);
    else
        setSerialNumber(certificate.get(), shape.serialNumber);
    // The certificate is valid from an hour ago until 30 days (2,592,000 seconds) from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 30);
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    for (const auto& entry : shape.subject) addSubjectEntry(name, entry);
    // certificate_ is empty only during construction; after that, every certificate names the
    // authority as its issuer.
    X509* issuer = certificate_ ? certificate_.get() : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer));
    // A version 1 certificate gets no extensions at all.
    if (!shape.version1)
        for (const auto& [nid, value] : extensions) addExtension(certificate.get(), issuer, nid, value);
    // Signed with the authority's key, whatever the type of the subject key.
    require(X509_sign(certificate.get(), key_.get(), EVP_sha256()) > 0, "signature");
    return certificate;
}

IssuedCertificate TestCertificateAuthority::issueServerCertificate() const {
    KeyPointer key = makeEcKey();
    auto certificate = sign(key.get(), {"CN=localhost"},
                            {{NID_basic_constraints, "critical,CA:FALSE"},
                             {NID_key_usage, "critical,digitalSignature"},
                             {NID_ext_key_usage, "serverAuth"},
                             {NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1"},
                             {NID_authority_key_identifier, "keyid"}});
    return {pemOf(certificate.get()), privateKeyPem(key.get())};
}

std::string TestCertificateAuthority::issueCertificate(EVP_PKEY* subjectKey,
                                                       const std::vector<std::string>& subjectFields) const {
    return pemOf(sign(subjectKey, subjectFields, signerExtensions).get());
}

std::vector<unsigned char> TestCertificateAuthority::issueCertificateDer(EVP_PKEY* subjectKey,
                                                                         const CertificateShape& shape) const {
    auto certificate = sign(subjectKey, shape, signerExtensions);
    unsigned char* der = nullptr;
    // i2d_X509 allocates the output buffer itself when der is null; the bytes are copied and the
    // buffer freed.
    const int length = i2d_X509(certificate.get(), &der);
    require(length > 0, "certificate encoding");
    std::vector<unsigned char> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

std::filesystem::path TestCertificateAuthority::writeCertificateFile(const std::filesystem::path& file) const {
    std::ofstream(file) << certificatePem_;
    return file;
}

std::filesystem::path TestCertificateAuthority::writeServerFiles(const std::filesystem::path& folder) const {
    // A new server key and certificate are made on each call.
    IssuedCertificate server = issueServerCertificate();
    std::ofstream(folder / "ca.pem") << certificatePem_;
    std::ofstream(folder / "server.pem") << server.certificatePem;
    std::ofstream(folder / "server-key.pem") << server.privateKeyPem;
    return folder;
}
