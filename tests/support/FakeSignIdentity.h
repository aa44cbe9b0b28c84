#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Data.h"
#include "support/RawSignatureRequest.h"
#include "support/TestCertificateAuthority.h"

enum class SignIdentityKind { Rsa, Ec };  // RSA 2048 or EC P-256

// A sign identity of the fake authority: its own key, and a certificate over it from the test CA.
class FakeSignIdentity {
public:
    // Empty subject fields give "CN=<id>".
    FakeSignIdentity(std::string id, SignIdentityKind kind, const TestCertificateAuthority& authority,
                     std::vector<std::string> subjectFields = {});

    const std::string& id() const { return id_; }
    SignIdentityKind kind() const { return kind_; }
    const std::string& certificatePem() const { return certificatePem_; }
    const Data& certificateDer() const { return certificateDer_; }
    X509* certificate() const { return certificate_.get(); }
    // The certificate's public key, for verifying what the server signed.
    EVP_PKEY* publicKey() const;

    // Whether the key type fits the algorithm (RSA algorithms need an RSA key, ECDSA an EC key).
    bool accepts(RawSignatureAlgorithm algorithm) const;
    // The raw signature bytes as the server answers them, or nothing when OpenSSL refuses the input.
    std::optional<std::string> sign(RawSignatureAlgorithm algorithm, const std::string& input) const;

private:
    std::optional<std::string> signWithKey(const EVP_MD* digest, const std::string& input) const;
    std::optional<std::string> signEcdsa(const std::string& digest) const;

    std::string id_;
    SignIdentityKind kind_;
    KeyPointer key_;
    CertificatePointer certificate_;
    std::string certificatePem_;
    Data certificateDer_;
};
