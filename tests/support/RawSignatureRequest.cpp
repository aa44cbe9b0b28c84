/*
 * Checks a raw-signature request body step by step and returns the reason of the first step that
 * fails. The steps are: a JSON object, string members for the algorithm and the identity, a known
 * algorithm name, exactly the input member that algorithm needs, and strict Base64 in that member.
 * decodeStrictBase64 checks the alphabet and the padding itself before OpenSSL decodes the block.
 */
#include "support/RawSignatureRequest.h"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace {

constexpr std::array<std::pair<std::string_view, RawSignatureAlgorithm>, 6> kAlgorithms{{
    {"rsa-pkcs1", RawSignatureAlgorithm::RsaPkcs1},
    {"rsa-sha1", RawSignatureAlgorithm::RsaSha1},
    {"rsa-sha256", RawSignatureAlgorithm::RsaSha256},
    {"rsa-sha384", RawSignatureAlgorithm::RsaSha384},
    {"rsa-sha512", RawSignatureAlgorithm::RsaSha512},
    {"ecdsa", RawSignatureAlgorithm::Ecdsa},
}};

std::optional<RawSignatureAlgorithm> algorithmNamed(std::string_view name) {
    for (const auto& [known, algorithm] : kAlgorithms) {
        if (known == name) return algorithm;
    }
    return std::nullopt;
}

bool isStringMember(const nlohmann::json& object, const char* name) {
    return object.contains(name) && object.at(name).is_string();
}

bool isBase64Character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

std::size_t paddingOf(std::string_view text) {
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    return padding;
}

}  // namespace

bool decodeStrictBase64(std::string_view text, std::string& bytes) {
    if (text.size() % 4 != 0) return false;
    const std::size_t padding = paddingOf(text);
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        if (!isBase64Character(text[i])) return false;
    }
    // Every four characters decode to three bytes, padding included, which is the size
    // EVP_DecodeBlock writes; empty text gives empty bytes.
    bytes.assign(text.size() / 4 * 3, '\0');
    if (text.empty()) return true;
    const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0) return false;
    // EVP_DecodeBlock counts padding as zero bytes, so they are cut off: "TQ==" decodes to 3 bytes
    // and keeps 1.
    bytes.resize(static_cast<std::size_t>(decoded) - padding);
    return true;
}

std::variant<RawSignatureRequest, std::string> RawSignatureRequest::parse(std::string_view body) {
    // Parsing without exceptions gives a discarded value for malformed text instead of throwing.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::string("body is not a JSON object");
    if (!isStringMember(json, "signature_algorithm")) return std::string("missing signature_algorithm");
    if (!isStringMember(json, "sign_identity_id")) return std::string("missing sign_identity_id");
    // Names must match exactly, so "RSA-SHA256" is unknown.
    const auto algorithm = algorithmNamed(json.at("signature_algorithm").get<std::string>());
    if (!algorithm) return std::string("unknown signature_algorithm");
    const char* field = *algorithm == RawSignatureAlgorithm::RsaPkcs1 ? "data" : "digest_value";
    const char* otherField = *algorithm == RawSignatureAlgorithm::RsaPkcs1 ? "digest_value" : "data";
    // The other member is refused whatever its type, even null, while members this code does not
    // know are ignored.
    if (!isStringMember(json, field) || json.contains(otherField)) {
        return std::string("the algorithm needs exactly the member ") + field;
    }
    RawSignatureRequest request;
    request.algorithm = *algorithm;
    request.signIdentityId = json.at("sign_identity_id").get<std::string>();
    if (!decodeStrictBase64(json.at(field).get<std::string>(), request.input)) {
        return std::string("bad Base64 in ") + field;
    }
    return request;
}
