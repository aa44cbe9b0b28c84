/*
 * Checks a signature the module returned against the certificate it exposed, using OpenSSL alone.
 * The constructor parses the DER certificate once and keeps it. `verify` decides RSA or EC from
 * the certificate's public key. For EC it turns a raw r||s signature into DER; for RSA it sets the
 * digest and PKCS#1 padding on the context. It then verifies over `signedBytes`. `digestName` is
 * the one mechanism-to-digest table that both `signedBytes` and `verify` consult.
 */
#pragma once

#include <memory>
#include <optional>

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>

#include "platform/Data.h"

// Checks a signature the module made against the certificate it showed, with OpenSSL alone.
class SignatureVerifier {
public:
    explicit SignatureVerifier(const Data& certificateDer) {
        const unsigned char* cursor = certificateDer.data();
        // `d2i_X509` advances only the local cursor; if the bytes do not parse it returns null and
        // `certificate_` stays empty.
        certificate_.reset(d2i_X509(nullptr, &cursor, static_cast<long>(certificateDer.size())));
    }

    // The digest the mechanism signs (or the caller's bytes as they are, for the raw mechanisms).
    static Data signedBytes(CK_MECHANISM_TYPE mechanism, const Data& data) {
        const char* name = digestName(mechanism);
        if (name == nullptr) return data;
        // The buffer is sized for the largest digest and then trimmed to what `EVP_Digest` wrote,
        // for example 32 bytes for SHA256.
        Data digest(EVP_MAX_MD_SIZE);
        unsigned int length = 0;
        EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_get_digestbyname(name), nullptr);
        digest.resize(length);
        return digest;
    }

    bool verify(CK_MECHANISM_TYPE mechanism, const Data& data, const Data& signature) const {
        EVP_PKEY* key = X509_get0_pubkey(certificate_.get());
        const bool ec = EVP_PKEY_get_base_id(key) == EVP_PKEY_EC;
        // The width is the key size rounded up to whole bytes. A 256-bit key gives (256+7)/8 = 32,
        // so r||s must be 64 bytes; a 521-bit key gives 66.
        const Data der = ec ? ecdsaDer(signature, (EVP_PKEY_get_bits(key) + 7) / 8) : signature;
        // Empty means the raw EC signature had the wrong length or could not be encoded (or an RSA
        // signature was empty), so the check fails before OpenSSL is asked.
        if (der.empty()) return false;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(key, nullptr),
                                                                           EVP_PKEY_CTX_free);
        if (EVP_PKEY_verify_init(context.get()) != 1) return false;
        const char* name = digestName(mechanism);
        // Only RSA is told the digest, so the DigestInfo inside the PKCS#1 block is matched. EC
        // verifies directly over the digest bytes, and raw RSA over the caller's bytes as they
        // are.
        if (!ec && name != nullptr) EVP_PKEY_CTX_set_signature_md(context.get(), EVP_get_digestbyname(name));
        if (!ec) EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING);
        const Data tbs = signedBytes(mechanism, data);
        return EVP_PKEY_verify(context.get(), der.data(), der.size(), tbs.data(), tbs.size()) == 1;
    }

private:
    // Any mechanism not listed, such as plain `CKM_RSA_PKCS` or `CKM_ECDSA`, gives `nullptr`,
    // which both callers read as "nothing to hash".
    static const char* digestName(CK_MECHANISM_TYPE mechanism) {
        switch (mechanism) {
            case CKM_SHA1_RSA_PKCS: case CKM_ECDSA_SHA1: return "SHA1";
            case CKM_SHA224_RSA_PKCS: case CKM_ECDSA_SHA224: return "SHA224";
            case CKM_SHA256_RSA_PKCS: case CKM_ECDSA_SHA256: return "SHA256";
            case CKM_SHA384_RSA_PKCS: case CKM_ECDSA_SHA384: return "SHA384";
            case CKM_SHA512_RSA_PKCS: case CKM_ECDSA_SHA512: return "SHA512";
            default: return nullptr;
        }
    }

    // r||s, each of the given width, as the DER ECDSA-Sig-Value OpenSSL verifies.
    static Data ecdsaDer(const Data& raw, int width) {
        // With width 32 only exactly 64 bytes pass; 63 or 96 bytes give an empty result.
        if (raw.size() != 2 * static_cast<std::size_t>(width)) return {};
        ECDSA_SIG* parsed = ECDSA_SIG_new();
        // `set0` hands both BIGNUMs to `parsed`, so the single `ECDSA_SIG_free` below releases
        // them as well.
        ECDSA_SIG_set0(parsed, BN_bin2bn(raw.data(), width, nullptr), BN_bin2bn(raw.data() + width, width, nullptr));
        unsigned char* bytes = nullptr;
        const int length = i2d_ECDSA_SIG(parsed, &bytes);
        ECDSA_SIG_free(parsed);
        if (length <= 0) return {};
        Data der(bytes, bytes + length);
        OPENSSL_free(bytes);
        return der;
    }

    std::unique_ptr<X509, decltype(&X509_free)> certificate_{nullptr, X509_free};
};
