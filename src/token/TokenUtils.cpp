/*
 * Provides two helpers for the token extension. getAlgorithmStringFromTKTokenKeyAlgorithm turns an
 * algorithm object into a fixed name string by asking it about each known constant in table order.
 * TokenSession matches those exact strings in its own tables to choose the server's signature
 * type, so the literals here and there must stay identical byte for byte. redactedIdentifier hides
 * the first '|'-separated part of an identifier before logging and keeps the rest readable; that
 * hidden part is the one sign can send as a bearer token. Neither helper keeps state between
 * calls.
 */
#include "token/TokenUtils.h"

#include <utility>

#include "platform/SecKeyAlgorithm.h"
#include "token/ExtensionLogger.h"

namespace {

// The order of the questions decides the name of an algorithm object that answers yes to several.
// Every constant exists on this system, so the ECDSA RFC 4754 digest and message variants (the last
// eleven) are always asked; no system-version test is needed.
const std::pair<SecKeyAlgorithm, const char*> algorithmNames[] = {
        {kSecKeyAlgorithmRSASignatureRaw, "SecKeyAlgorithm.rsaSignatureRaw"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15Raw"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA1"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA224, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA224"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA384"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA512"},
        {kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA1, "SecKeyAlgorithm.rsaSignatureMessagePKCS1v15SHA1"},
        {kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA224, "SecKeyAlgorithm.rsaSignatureMessagePKCS1v15SHA224"},
        {kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA256, "SecKeyAlgorithm.rsaSignatureMessagePKCS1v15SHA256"},
        {kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA384, "SecKeyAlgorithm.rsaSignatureMessagePKCS1v15SHA384"},
        {kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA512, "SecKeyAlgorithm.rsaSignatureMessagePKCS1v15SHA512"},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA1, "SecKeyAlgorithm.rsaSignatureDigestPSSSHA1"},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA224, "SecKeyAlgorithm.rsaSignatureDigestPSSSHA224"},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA256, "SecKeyAlgorithm.rsaSignatureDigestPSSSHA256"},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA384, "SecKeyAlgorithm.rsaSignatureDigestPSSSHA384"},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA512, "SecKeyAlgorithm.rsaSignatureDigestPSSSHA512"},
        {kSecKeyAlgorithmRSASignatureMessagePSSSHA1, "SecKeyAlgorithm.rsaSignatureMessagePSSSHA1"},
        {kSecKeyAlgorithmRSASignatureMessagePSSSHA224, "SecKeyAlgorithm.rsaSignatureMessagePSSSHA224"},
        {kSecKeyAlgorithmRSASignatureMessagePSSSHA256, "SecKeyAlgorithm.rsaSignatureMessagePSSSHA256"},
        {kSecKeyAlgorithmRSASignatureMessagePSSSHA384, "SecKeyAlgorithm.rsaSignatureMessagePSSSHA384"},
        {kSecKeyAlgorithmRSASignatureMessagePSSSHA512, "SecKeyAlgorithm.rsaSignatureMessagePSSSHA512"},
        {kSecKeyAlgorithmECDSASignatureRFC4754, "SecKeyAlgorithm.ecdsaSignatureRFC4754"},
        {kSecKeyAlgorithmECDSASignatureDigestX962, "SecKeyAlgorithm.ecdsaSignatureDigestX962"},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA1, "SecKeyAlgorithm.ecdsaSignatureDigestX962SHA1"},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA224, "SecKeyAlgorithm.ecdsaSignatureDigestX962SHA224"},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA256, "SecKeyAlgorithm.ecdsaSignatureDigestX962SHA256"},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA384, "SecKeyAlgorithm.ecdsaSignatureDigestX962SHA384"},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA512, "SecKeyAlgorithm.ecdsaSignatureDigestX962SHA512"},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA1, "SecKeyAlgorithm.ecdsaSignatureMessageX962SHA1"},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA224, "SecKeyAlgorithm.ecdsaSignatureMessageX962SHA224"},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA256, "SecKeyAlgorithm.ecdsaSignatureMessageX962SHA256"},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA384, "SecKeyAlgorithm.ecdsaSignatureMessageX962SHA384"},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA512, "SecKeyAlgorithm.ecdsaSignatureMessageX962SHA512"},
        {kSecKeyAlgorithmRSAEncryptionRaw, "SecKeyAlgorithm.rsaEncryptionRaw"},
        {kSecKeyAlgorithmRSAEncryptionPKCS1, "SecKeyAlgorithm.rsaEncryptionPKCS1"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA1, "SecKeyAlgorithm.rsaEncryptionOAEPSHA1"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA224, "SecKeyAlgorithm.rsaEncryptionOAEPSHA224"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA256, "SecKeyAlgorithm.rsaEncryptionOAEPSHA256"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA384, "SecKeyAlgorithm.rsaEncryptionOAEPSHA384"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA512, "SecKeyAlgorithm.rsaEncryptionOAEPSHA512"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA1AESGCM, "SecKeyAlgorithm.rsaEncryptionOAEPSHA1AESGCM"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA224AESGCM, "SecKeyAlgorithm.rsaEncryptionOAEPSHA224AESGCM"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA256AESGCM, "SecKeyAlgorithm.rsaEncryptionOAEPSHA256AESGCM"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA384AESGCM, "SecKeyAlgorithm.rsaEncryptionOAEPSHA384AESGCM"},
        {kSecKeyAlgorithmRSAEncryptionOAEPSHA512AESGCM, "SecKeyAlgorithm.rsaEncryptionOAEPSHA512AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardX963SHA1AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardX963SHA1AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardX963SHA224AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardX963SHA224AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardX963SHA256AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardX963SHA256AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardX963SHA384AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardX963SHA384AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardX963SHA512AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardX963SHA512AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorX963SHA1AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorX963SHA1AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorX963SHA224AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorX963SHA224AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorX963SHA256AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorX963SHA256AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorX963SHA384AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorX963SHA384AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorX963SHA512AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorX963SHA512AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA224AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardVariableIVX963SHA224AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA256AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardVariableIVX963SHA256AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA384AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardVariableIVX963SHA384AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA512AESGCM, "SecKeyAlgorithm.eciesEncryptionStandardVariableIVX963SHA512AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA224AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorVariableIVX963SHA224AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorVariableIVX963SHA256AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA384AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorVariableIVX963SHA384AESGCM"},
        {kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA512AESGCM, "SecKeyAlgorithm.eciesEncryptionCofactorVariableIVX963SHA512AESGCM"},
        {kSecKeyAlgorithmECDHKeyExchangeStandard, "SecKeyAlgorithm.ecdhKeyExchangeStandard"},
        {kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA1, "SecKeyAlgorithm.ecdhKeyExchangeStandardX963SHA1"},
        {kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA224, "SecKeyAlgorithm.ecdhKeyExchangeStandardX963SHA224"},
        {kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA256, "SecKeyAlgorithm.ecdhKeyExchangeStandardX963SHA256"},
        {kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA384, "SecKeyAlgorithm.ecdhKeyExchangeStandardX963SHA384"},
        {kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA512, "SecKeyAlgorithm.ecdhKeyExchangeStandardX963SHA512"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactor, "SecKeyAlgorithm.ecdhKeyExchangeCofactor"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA1, "SecKeyAlgorithm.ecdhKeyExchangeCofactorX963SHA1"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA224, "SecKeyAlgorithm.ecdhKeyExchangeCofactorX963SHA224"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA256, "SecKeyAlgorithm.ecdhKeyExchangeCofactorX963SHA256"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA384, "SecKeyAlgorithm.ecdhKeyExchangeCofactorX963SHA384"},
        {kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA512, "SecKeyAlgorithm.ecdhKeyExchangeCofactorX963SHA512"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA1, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754SHA1"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA224, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754SHA224"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA256, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754SHA256"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA384, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754SHA384"},
        {kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA512, "SecKeyAlgorithm.ecdsaSignatureDigestRFC4754SHA512"},
        {kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA1, "SecKeyAlgorithm.ecdsaSignatureMessageRFC4754SHA1"},
        {kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA224, "SecKeyAlgorithm.ecdsaSignatureMessageRFC4754SHA224"},
        {kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA256, "SecKeyAlgorithm.ecdsaSignatureMessageRFC4754SHA256"},
        {kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA384, "SecKeyAlgorithm.ecdsaSignatureMessageRFC4754SHA384"},
        {kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA512, "SecKeyAlgorithm.ecdsaSignatureMessageRFC4754SHA512"},
};

}  // namespace

// The first constant the object answers yes to names it. An object matching both rsaSignatureRaw
// and rsaSignatureDigestPKCS1v15SHA256 is named rsaSignatureRaw, which TokenSession maps to no
// server type, so supportsOperation answers false. Reordering the table therefore changes which
// operations are supported and which type sign sends.
std::string getAlgorithmStringFromTKTokenKeyAlgorithm(const UUID& uuid, const TKTokenKeyAlgorithm& algorithm) {
    // isAlgorithm is asked row by row until the first yes, so a late match such as an ECDH or RFC
    // 4754 digest variant costs a pass over most of the table.
    for (const auto& [constant, name] : algorithmNames)
        if (algorithm.isAlgorithm(constant)) return name;
    // Reached only when no row matches. The line carries the caller's UUID, tying it to that
    // call's other trace lines, and the object's own description shows what it was.
    logToConsole(uuid.uuidString() + " unrecognized algorithm: " + algorithm.description(), __FILE__);
    // "unknown" appears in none of TokenSession's tables, so it maps to an empty type and
    // isAlgorithmSupported answers false.
    return "unknown";
}

// For example, "abc123|42|citizen" becomes "<redacted:6 chars>|42|citizen". An identifier with no
// '|' is hidden whole, so "abcdef" becomes "<redacted:6 chars>".
std::string redactedIdentifier(const std::string& identifier) {
    // Only the first separator matters; later parts stay in clear.
    const std::size_t separator = identifier.find('|');
    // The length is all that remains of the hidden part. An empty first part, as in "|42|x", gives
    // "<redacted:0 chars>|42|x".
    const std::size_t secretLength = separator == std::string::npos ? identifier.size() : separator;
    // substr from the separator keeps the '|' itself, so the output still shows where the parts
    // split.
    const std::string rest = separator == std::string::npos ? "" : identifier.substr(separator);
    // The hidden characters never appear in the result, and an empty identifier gives "<redacted:0
    // chars>".
    return "<redacted:" + std::to_string(secretLength) + " chars>" + rest;
}
