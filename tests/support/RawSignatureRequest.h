#pragma once

#include <string>
#include <string_view>
#include <variant>

// The signature algorithms that the raw-signature resource computes.
enum class RawSignatureAlgorithm { RsaPkcs1, RsaSha1, RsaSha256, RsaSha384, RsaSha512, Ecdsa };

// One raw-signature request body, checked as strictly as the authority's server does.
struct RawSignatureRequest {
    RawSignatureAlgorithm algorithm = RawSignatureAlgorithm::RsaPkcs1;
    std::string signIdentityId;
    std::string input;  // the decoded "data" (rsa-pkcs1) or "digest_value" (every other algorithm)

    // The request, or a short reason why the body is refused.
    static std::variant<RawSignatureRequest, std::string> parse(std::string_view body);
};

// Strict standard Base64 (padded, no blanks); false for anything else.
bool decodeStrictBase64(std::string_view text, std::string& bytes);
