/*
 * Checks signatures against a certificate's public key through OpenSSL's EVP interface.
 * publicKeyOf takes its own reference to the key in OpenSSL's parse of the certificate and keeps
 * it only for RSA and EC. verifySignature looks the algorithm up and hands the signature to
 * verifyRsa or verifyEcdsa, answering false when the algorithm does not match the key's type.
 * verifyRsa pads the signature to the key's width and sets the digest. verifyEcdsa first
 * re-encodes the fixed-width r||s as DER.
 */
#include "platform/SecKey.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

using ContextPointer = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

struct RsaForm {
    SecKeyAlgorithm algorithm;
    // With no digest set on the context, OpenSSL compares the signed data directly with the block
    // recovered from the signature.
    const char* digest;  // null: the signed data is a DigestInfo already
};

constexpr RsaForm rsaForms[] = {
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15Raw, nullptr},
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15SHA1, "SHA1"},
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15SHA224, "SHA224"},
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15SHA256, "SHA256"},
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15SHA384, "SHA384"},
    {SecKeyAlgorithm::rsaSignatureDigestPKCS1v15SHA512, "SHA512"},
};

bool verified(EVP_PKEY_CTX* context, const Data& signedData, const Data& signature) {
    return EVP_PKEY_verify(context, signature.data(), signature.size(), signedData.data(), signedData.size()) == 1;
}

// r||s with each half as wide as the group order, as RFC 4754 writes it, in the DER form OpenSSL checks.
std::optional<Data> derEcdsaSignature(EVP_PKEY* key, const Data& signature) {
    const int orderBits = EVP_PKEY_get_bits(key);
    const std::size_t half = static_cast<std::size_t>(orderBits + 7) / 8;
    // For a 256-bit order, half is 32, so only a 64-byte signature passes; for a 521-bit order,
    // half is 66 and 132 bytes are needed.
    if (orderBits <= 0 || signature.size() != 2 * half) return std::nullopt;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> parsed(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(signature.data(), static_cast<int>(half), nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + half, static_cast<int>(half), nullptr);
    // ECDSA_SIG_set0 owns r and s only when it succeeds, so on any failure they are freed here.
    if (!parsed || r == nullptr || s == nullptr || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(parsed.get(), &der);
    if (length <= 0) return std::nullopt;
    Data bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

}  // namespace

std::optional<SecKey> SecKey::publicKeyOf(const SecCertificate& certificate) {
    // The key is borrowed from the parse; the extra reference taken below is what the shared
    // pointer's EVP_PKEY_free gives back.
    EVP_PKEY* key = X509_get0_pubkey(certificate.x509());
    if (key == nullptr || EVP_PKEY_up_ref(key) != 1) return std::nullopt;
    std::shared_ptr<EVP_PKEY> owned(key, EVP_PKEY_free);
    const int type = EVP_PKEY_get_base_id(key);
    // Here owned already holds the reference, so leaving releases it.
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) return std::nullopt;
    return SecKey(std::move(owned));
}

bool SecKey::verifySignature(SecKeyAlgorithm algorithm, const Data& signedData, const Data& signature) const {
    const int type = EVP_PKEY_get_base_id(key_.get());
    if (algorithm == SecKeyAlgorithm::ecdsaSignatureRFC4754) return type == EVP_PKEY_EC && verifyEcdsa(signedData, signature);
    for (const RsaForm& form : rsaForms)
        if (form.algorithm == algorithm) return type == EVP_PKEY_RSA && verifyRsa(form.digest, signedData, signature);
    return false;
}

// A signature is a number below the modulus: a writer may leave out its leading zero bytes.
bool SecKey::verifyRsa(const char* digest, const Data& signedData, const Data& signature) const {
    const std::size_t width = static_cast<std::size_t>(EVP_PKEY_get_size(key_.get()));
    if (signature.empty() || signature.size() > width) return false;
    // For a 2048-bit key the width is 256 bytes: a 255-byte signature gets one zero byte in front.
    Data padded(width - signature.size(), 0);
    padded.insert(padded.end(), signature.begin(), signature.end());
    ContextPointer context(EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1)
        return false;
    if (digest != nullptr) {
        std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> md(EVP_MD_fetch(nullptr, digest, nullptr), EVP_MD_free);
        if (!md || EVP_PKEY_CTX_set_signature_md(context.get(), md.get()) != 1) return false;
    }
    return verified(context.get(), signedData, padded);
}

bool SecKey::verifyEcdsa(const Data& signedData, const Data& signature) const {
    const std::optional<Data> der = derEcdsaSignature(key_.get(), signature);
    ContextPointer context(EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    return der && context && EVP_PKEY_verify_init(context.get()) == 1 && verified(context.get(), signedData, *der);
}
