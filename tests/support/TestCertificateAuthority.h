#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

using KeyPointer = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertificatePointer = std::unique_ptr<X509, decltype(&X509_free)>;

struct IssuedCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// One field of a subject, encoded as a test asks.
struct SubjectEntry {
    std::string field;              // "CN", "O", "serialNumber", ...
    std::string bytes{};            // as the string type holds them (UTF-16BE for a BMPString, Latin-1 for a T61String)
    int type = MBSTRING_UTF8;       // a V_ASN1_* string type; MBSTRING_UTF8 lets OpenSSL choose one for UTF-8 text
    bool joinsPreviousSet = false;  // a second attribute in the previous relative name
};

// What a test that reads certificates itself chooses of one.
struct CertificateShape {
    std::vector<SubjectEntry> subject{};
    std::string serialNumber{};  // hexadecimal, negative with a leading '-'; empty for the next one
    bool version1 = false;       // no version field and no extensions
};

// A certificate authority made at test time, so that servers on loopback can be trusted by one test only.
class TestCertificateAuthority {
public:
    TestCertificateAuthority();

    const std::string& certificatePem() const { return certificatePem_; }
    // A TLS server certificate for 127.0.0.1, ::1 and localhost.
    IssuedCertificate issueServerCertificate() const;
    // A certificate over an existing key, with the subject's common name (and optional extra subject
    // fields as "C=ES", "serialNumber=...", "O=...").
    std::string issueCertificate(EVP_PKEY* subjectKey, const std::vector<std::string>& subjectFields) const;
    // The DER bytes of a certificate over an existing key in the shape asked for; a version 3 one carries the
    // extensions of issueCertificate.
    std::vector<unsigned char> issueCertificateDer(EVP_PKEY* subjectKey, const CertificateShape& shape) const;
    // Writes the authority's certificate (PEM) to the file, for SSL_CERT_FILE or a client's CA option;
    // answers the file.
    std::filesystem::path writeCertificateFile(const std::filesystem::path& file) const;
    // Writes ca.pem, server.pem and server-key.pem into the folder; answers the folder.
    std::filesystem::path writeServerFiles(const std::filesystem::path& folder) const;

    static KeyPointer makeRsaKey(unsigned bits = 2048);
    static KeyPointer makeEcKey(const char* curve = "P-256");
    static std::string privateKeyPem(EVP_PKEY* key);
    // The DER bytes of a PEM certificate (empty when it is none).
    static std::vector<unsigned char> derFromPem(const std::string& pem);

private:
    KeyPointer key_;
    CertificatePointer certificate_;
    std::string certificatePem_;
    using Extensions = std::vector<std::pair<int, std::string>>;
    CertificatePointer sign(EVP_PKEY* subjectKey, const std::vector<std::string>& subjectFields,
                            const Extensions& extensions) const;
    CertificatePointer sign(EVP_PKEY* subjectKey, const CertificateShape& shape, const Extensions& extensions) const;
};
