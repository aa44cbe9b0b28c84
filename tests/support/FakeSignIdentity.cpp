/*
 * Creates a test signing identity. The constructor makes an RSA or EC key, has the test CA certify
 * it and keeps the certificate as PEM, parsed X509 and DER. sign() first checks that the algorithm
 * fits the key. RSA signatures use PKCS#1 v1.5 padding, while ECDSA signs the given digest and
 * rewrites OpenSSL's DER signature as fixed-width r||s.
 */
#include "support/FakeSignIdentity.h"

#include <memory>
#include <stdexcept>
#include <utility>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

using ContextPointer = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using EcdsaSignaturePointer = std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)>;

CertificatePointer certificateFromPem(const std::string& pem) {
    // The memory BIO reads the PEM text in place and is freed on every path, including the throw.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    CertificatePointer certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate) throw std::runtime_error("fake sign identity: unreadable certificate");
    return certificate;
}

Data derOf(X509* certificate) {
    unsigned char* bytes = nullptr;
    // Given a null pointer, i2d_X509 allocates the output buffer itself. The bytes are therefore
    // copied into Data and the buffer released with OPENSSL_free.
    const int length = i2d_X509(certificate, &bytes);
    if (length <= 0) throw std::runtime_error("fake sign identity: certificate encoding");
    Data der(bytes, bytes + length);
    OPENSSL_free(bytes);
    return der;
}

const EVP_MD* digestOf(RawSignatureAlgorithm algorithm) {
    switch (algorithm) {
        case RawSignatureAlgorithm::RsaSha1: return EVP_sha1();
        case RawSignatureAlgorithm::RsaSha256: return EVP_sha256();
        case RawSignatureAlgorithm::RsaSha384: return EVP_sha384();
        case RawSignatureAlgorithm::RsaSha512: return EVP_sha512();
        // ECDSA and any other value get no digest, so signWithKey() signs the input as it is.
        default: return nullptr;
    }
}

bool appendPadded(const BIGNUM* number, int width, std::string& out) {
    std::string bytes(static_cast<std::size_t>(width), '\0');
    // BN_bn2binpad left-pads with zeros to exactly width bytes and fails when the number needs
    // more. For example, a 31-byte r becomes 32 bytes with one leading zero.
    if (BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), width) != width) return false;
    out += bytes;
    return true;
}

}  // namespace

FakeSignIdentity::FakeSignIdentity(std::string id, SignIdentityKind kind, const TestCertificateAuthority& authority,
                                   std::vector<std::string> subjectFields)
    : id_(std::move(id)),
      kind_(kind),
      key_(kind == SignIdentityKind::Rsa ? TestCertificateAuthority::makeRsaKey(2048)
                                         : TestCertificateAuthority::makeEcKey()),
      certificate_(nullptr, X509_free) {
    // The default subject is added here because the CA receives the list as given.
    if (subjectFields.empty()) subjectFields.push_back("CN=" + id_);
    certificatePem_ = authority.issueCertificate(key_.get(), subjectFields);
    certificate_ = certificateFromPem(certificatePem_);
    certificateDer_ = derOf(certificate_.get());
}

EVP_PKEY* FakeSignIdentity::publicKey() const { return X509_get0_pubkey(certificate_.get()); }

bool FakeSignIdentity::accepts(RawSignatureAlgorithm algorithm) const {
    // Both sides must agree: Ecdsa with an EC key, or an RSA algorithm with an RSA key, gives
    // true, and any mix gives false.
    return (algorithm == RawSignatureAlgorithm::Ecdsa) == (kind_ == SignIdentityKind::Ec);
}

std::optional<std::string> FakeSignIdentity::sign(RawSignatureAlgorithm algorithm, const std::string& input) const {
    if (!accepts(algorithm)) return std::nullopt;
    if (algorithm == RawSignatureAlgorithm::Ecdsa) return signEcdsa(input);
    return signWithKey(digestOf(algorithm), input);
}

// A null digest leaves the input as it is: for rsa-pkcs1 it already is a DigestInfo, for ECDSA a digest.
std::optional<std::string> FakeSignIdentity::signWithKey(const EVP_MD* digest, const std::string& input) const {
    ContextPointer context(EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_sign_init(context.get()) <= 0) return std::nullopt;
    if (kind_ == SignIdentityKind::Rsa && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0) {
        return std::nullopt;
    }
    // With a digest set, OpenSSL treats the input as a hash of that digest and adds the DigestInfo
    // itself.
    if (digest != nullptr && EVP_PKEY_CTX_set_signature_md(context.get(), digest) <= 0) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(input.data());
    std::size_t length = 0;
    // The first call with a null buffer only reports the maximum size and the second call signs.
    // The resize then trims to the actual length, which for a DER ECDSA signature can be shorter.
    if (EVP_PKEY_sign(context.get(), nullptr, &length, in, input.size()) <= 0) return std::nullopt;
    std::string signature(length, '\0');
    if (EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, in, input.size()) <= 0) {
        return std::nullopt;
    }
    signature.resize(length);
    return signature;
}

// The server answers ECDSA as r||s, each at the full width of the curve's order, never as DER.
std::optional<std::string> FakeSignIdentity::signEcdsa(const std::string& digest) const {
    const auto der = signWithKey(nullptr, digest);
    if (!der) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(der->data());
    EcdsaSignaturePointer parsed(d2i_ECDSA_SIG(nullptr, &bytes, static_cast<long>(der->size())), ECDSA_SIG_free);
    if (!parsed) return std::nullopt;
    // The width is the key size in bytes rounded up: 256 bits gives 32, so the raw signature is 64
    // bytes.
    const int width = (EVP_PKEY_get_bits(key_.get()) + 7) / 8;
    std::string raw;
    const bool complete = appendPadded(ECDSA_SIG_get0_r(parsed.get()), width, raw) &&
                          appendPadded(ECDSA_SIG_get0_s(parsed.get()), width, raw);
    if (!complete) return std::nullopt;
    return raw;
}
