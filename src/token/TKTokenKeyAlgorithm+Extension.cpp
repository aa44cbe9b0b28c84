/*
 * Maps a token key-algorithm object first onto a signature algorithm constant, then onto the
 * server's name for that constant. secKeyAlgorithm walks the candidate table in order and stops at
 * the first constant the object answers yes to. sorbeAlgorithm reuses that single answer and looks
 * it up in the server-name table, so the candidate order decides the name when an object matches
 * several.
 */
#include "token/TKTokenKeyAlgorithm+Extension.h"

#include <utility>

#include "token/ExtensionLogger.h"

namespace {

// SHA-224 variants are deliberately not candidates.
const std::pair<SecKeyAlgorithm, const char*> candidates[] = {
    {kSecKeyAlgorithmRSASignatureRaw, "RSA Signature Raw"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, "RSA Signature Digest PKCS1v15 Raw"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, "RSA Signature Digest PKCS1v15 SHA1"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "RSA Signature Digest PKCS1v15 SHA256"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, "RSA Signature Digest PKCS1v15 SHA384"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, "RSA Signature Digest PKCS1v15 SHA512"},
    {kSecKeyAlgorithmECDSASignatureRFC4754, "ECDSA Signature RFC4754"},
    {kSecKeyAlgorithmECDSASignatureDigestX962, "ECDSA Signature Digest X962"},
    {kSecKeyAlgorithmECDSASignatureDigestX962SHA1, "ECDSA Signature Digest X962 SHA1"},
    {kSecKeyAlgorithmECDSASignatureDigestX962SHA256, "ECDSA Signature Digest X962 SHA256"},
    {kSecKeyAlgorithmECDSASignatureDigestX962SHA384, "ECDSA Signature Digest X962 SHA384"},
    {kSecKeyAlgorithmECDSASignatureDigestX962SHA512, "ECDSA Signature Digest X962 SHA512"},
    {kSecKeyAlgorithmECDSASignatureMessageX962SHA1, "ECDSA Signature Message X962 SHA1"},
    {kSecKeyAlgorithmECDSASignatureMessageX962SHA256, "ECDSA Signature Message X962 SHA256"},
    {kSecKeyAlgorithmECDSASignatureMessageX962SHA384, "ECDSA Signature Message X962 SHA384"},
    {kSecKeyAlgorithmECDSASignatureMessageX962SHA512, "ECDSA Signature Message X962 SHA512"},
};

// Unlike the session's mapping, the raw RSA signature counts as "rsa-pkcs1" here.
const std::pair<SecKeyAlgorithm, const char*> serverNames[] = {
    {kSecKeyAlgorithmRSASignatureRaw, "rsa-pkcs1"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, "rsa-pkcs1"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, "rsa-sha1"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "rsa-sha256"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, "rsa-sha384"},
    {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, "rsa-sha512"},
    {kSecKeyAlgorithmECDSASignatureRFC4754, "ecdsa"},
};

}  // namespace

std::optional<SecKeyAlgorithm> secKeyAlgorithm(const TKTokenKeyAlgorithm& algorithm) {
    // Table order is the priority. An object that answers yes to both the raw RSA signature and
    // PKCS#1 v1.5 SHA-256 gets the raw RSA constant, because it comes first. Each call that finds
    // a match writes one trace line.
    for (const auto& [constant, displayName] : candidates)
        if (algorithm.isAlgorithm(constant)) {
            logToConsole(std::string("Evaluando algoritmo: ") + displayName, __FILE__);
            return constant;
        }
    return std::nullopt;
}

// Only the first candidate is looked up, and a later candidate that has a server name is never
// tried. An object matching only ECDSA Digest X962 SHA256 gets a candidate but no server name, so
// the result is none. Each call also writes secKeyAlgorithm's trace line.
std::optional<std::string> sorbeAlgorithm(const TKTokenKeyAlgorithm& algorithm) {
    const std::optional<SecKeyAlgorithm> candidate = secKeyAlgorithm(algorithm);
    if (!candidate) return std::nullopt;
    for (const auto& [constant, serverName] : serverNames)
        if (constant == *candidate) return serverName;
    return std::nullopt;
}
