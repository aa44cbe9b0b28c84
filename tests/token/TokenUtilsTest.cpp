/*
 * Checks the token utilities that turn an algorithm object into text: the name lookup, which the
 * tests show walks a fixed list of platform constants and takes the first one the object answers
 * yes to, or else gives "unknown" with one console line tagged TokenUtils; the choice of candidate
 * algorithms and their server names; and the redaction of identifiers. Every test starts from the
 * shared environment's reset, so the console lines and diagnostic file it reads hold only what
 * that test caused. Console lines are read through the recording logger after a flush and filtered
 * by the tag of the file that wrote them.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TokenTestEnvironment.h"
#include "platform/TKTokenKeyAlgorithm.h"
#include "platform/UUID.h"
#include "token/TKTokenKeyAlgorithm+Extension.h"
#include "token/TokenUtils.h"

namespace {

// Pairs a platform constant with the source spelling of its identifier, so the expected name can
// be derived from text instead of being written out by hand.
struct NamedConstant {
    SecKeyAlgorithm constant;
    std::string identifier;
};

// The # operator turns the argument into a string literal of its own tokens, so
// ALGORITHM(kSecKeyAlgorithmRSASignatureRaw) also carries "kSecKeyAlgorithmRSASignatureRaw".
#define ALGORITHM(constant) NamedConstant{constant, #constant}

// Every recognised constant, in the order in which the name is looked for.
const std::vector<NamedConstant> recognised = {
    ALGORITHM(kSecKeyAlgorithmRSASignatureRaw),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA224),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA1),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA224),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA256),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA384),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePKCS1v15SHA512),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPSSSHA1),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPSSSHA224),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPSSSHA256),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPSSSHA384),
    ALGORITHM(kSecKeyAlgorithmRSASignatureDigestPSSSHA512),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePSSSHA1),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePSSSHA224),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePSSSHA256),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePSSSHA384),
    ALGORITHM(kSecKeyAlgorithmRSASignatureMessagePSSSHA512),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureRFC4754),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962SHA1),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962SHA224),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962SHA256),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962SHA384),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestX962SHA512),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageX962SHA1),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageX962SHA224),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageX962SHA256),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageX962SHA384),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageX962SHA512),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionRaw),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionPKCS1),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA1),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA224),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA256),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA384),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA512),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA1AESGCM),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA224AESGCM),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA256AESGCM),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA384AESGCM),
    ALGORITHM(kSecKeyAlgorithmRSAEncryptionOAEPSHA512AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardX963SHA1AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardX963SHA224AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardX963SHA256AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardX963SHA384AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardX963SHA512AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorX963SHA1AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorX963SHA224AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorX963SHA256AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorX963SHA384AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorX963SHA512AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA224AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA256AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA384AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionStandardVariableIVX963SHA512AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA224AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA256AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA384AESGCM),
    ALGORITHM(kSecKeyAlgorithmECIESEncryptionCofactorVariableIVX963SHA512AESGCM),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandard),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA1),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA224),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA256),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA384),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeStandardX963SHA512),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactor),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA1),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA224),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA256),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA384),
    ALGORITHM(kSecKeyAlgorithmECDHKeyExchangeCofactorX963SHA512),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA1),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA224),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA256),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA384),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureDigestRFC4754SHA512),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA1),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA224),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA256),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA384),
    ALGORITHM(kSecKeyAlgorithmECDSASignatureMessageRFC4754SHA512),
};

#undef ALGORITHM

// The name follows from the constant's identifier: its prefix dropped, the family word in lower case.
std::string expectedName(const std::string& identifier) {
    // Drops the common prefix; for example "kSecKeyAlgorithmECDSASignatureRFC4754" leaves
    // "ECDSASignatureRFC4754".
    std::string member = identifier.substr(std::string("kSecKeyAlgorithm").size());
    // None of the four family words is a prefix of another, so at most one of them matches any
    // member.
    for (const std::string family : {"ECDSA", "ECIES", "ECDH", "RSA"})
        if (member.rfind(family, 0) == 0) {
            std::string lower;
            // The cast to unsigned char keeps std::tolower defined for any char value; "ECDSA"
            // becomes "ecdsa", giving "SecKeyAlgorithm.ecdsaSignatureRFC4754" for the example
            // above.
            for (char c : family) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return "SecKeyAlgorithm." + lower + member.substr(family.size());
        }
    // This text can never equal a real name, so a listed constant outside the four families makes
    // its comparison fail visibly.
    return "no family: " + identifier;
}

// Answers yes to every constant of a set, as an algorithm object of the platform may.
class ManyAlgorithms : public TKTokenKeyAlgorithm {
public:
    explicit ManyAlgorithms(std::set<SecKeyAlgorithm> algorithms) : algorithms_(std::move(algorithms)) {}
    // Unlike an object made from one constant, this one says yes to several at once, which is what
    // lets the tests see the order of the lookup.
    bool isAlgorithm(SecKeyAlgorithm algorithm) const override { return algorithms_.count(algorithm) > 0; }

private:
    std::set<SecKeyAlgorithm> algorithms_;
};

class TokenUtilsTest : public testing::Test {
protected:
    // Resets the server answers, the logger and the diagnostic file, so no earlier test's lines
    // leak into this one.
    void SetUp() override { TokenTestEnvironment::shared().reset(); }
    std::vector<std::string> lines(const std::string& tag) {
        // consoleLines flushes the dispatcher first, so lines written just before are included.
        return linesTagged(TokenTestEnvironment::shared().consoleLines(), tag);
    }
};

TEST_F(TokenUtilsTest, EveryRecognisedConstantHasItsOwnNameAndLogsNothing) {
    // Guards the list itself: a constant dropped or added here changes the count before the names
    // are compared.
    ASSERT_EQ(recognised.size(), 87u);
    const UUID uuid;
    std::set<std::string> names;
    for (const NamedConstant& entry : recognised) {
        const std::string name = getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, TKTokenKeyAlgorithm(entry.constant));
        EXPECT_EQ(name, expectedName(entry.identifier));
        names.insert(name);
    }
    // Equal counts mean no two constants share a name, so the name identifies the constant.
    EXPECT_EQ(names.size(), 87u);
    // A recognised constant must not produce any console line at all.
    EXPECT_TRUE(TokenTestEnvironment::shared().consoleLines().empty());
}

TEST_F(TokenUtilsTest, AnObjectAnsweringYesToSeveralGetsTheEarliestName) {
    const UUID uuid;
    // For each start index the set holds that constant and every later one; the expected name is
    // always the start's, so the lookup must follow the list's order and stop at its first yes.
    for (std::size_t first = 0; first < recognised.size(); ++first) {
        std::set<SecKeyAlgorithm> fromFirstOn;
        for (std::size_t index = first; index < recognised.size(); ++index) fromFirstOn.insert(recognised[index].constant);
        EXPECT_EQ(getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, ManyAlgorithms(fromFirstOn)),
                  expectedName(recognised[first].identifier));
    }
}

TEST_F(TokenUtilsTest, AnUnrecognisedAlgorithmIsUnknownWithOneTraceLine) {
    const UUID uuid;
    // The test expects a default-made object to answer no to every listed constant, which takes
    // the lookup to its fallback.
    const TKTokenKeyAlgorithm nothing;
    EXPECT_EQ(getAlgorithmStringFromTKTokenKeyAlgorithm(uuid, nothing), "unknown");
    // Exactly one line, carrying the caller's UUID and the object's description, so the trace can
    // be tied to one request.
    EXPECT_EQ(lines("TokenUtils"),
              std::vector<std::string>{uuid.uuidString() + " unrecognized algorithm: " + nothing.description()});
    // The unknown case writes only to the console: the diagnostic file, truncated by reset, must
    // still be empty.
    EXPECT_EQ(TokenTestEnvironment::shared().diagnosticText(), "");
}

TEST_F(TokenUtilsTest, CandidatesHaveTheirDisplayNameAndServerName) {
    struct Case {
        SecKeyAlgorithm algorithm;
        // Each case sets the display name used in the log line and whether the server gets a name;
        // the ECDSA X962 cases are candidates with no server name.
        std::string displayName;  // empty: no candidate and no line
        std::optional<std::string> serverName;
    };
    // The last four cases are constants of the recognised list that are not candidates, including
    // the SHA224 variants of families that are.
    const Case cases[] = {
        {kSecKeyAlgorithmRSASignatureRaw, "RSA Signature Raw", "rsa-pkcs1"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, "RSA Signature Digest PKCS1v15 Raw", "rsa-pkcs1"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA1, "RSA Signature Digest PKCS1v15 SHA1", "rsa-sha1"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "RSA Signature Digest PKCS1v15 SHA256", "rsa-sha256"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA384, "RSA Signature Digest PKCS1v15 SHA384", "rsa-sha384"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512, "RSA Signature Digest PKCS1v15 SHA512", "rsa-sha512"},
        {kSecKeyAlgorithmECDSASignatureRFC4754, "ECDSA Signature RFC4754", "ecdsa"},
        {kSecKeyAlgorithmECDSASignatureDigestX962, "ECDSA Signature Digest X962", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA1, "ECDSA Signature Digest X962 SHA1", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA256, "ECDSA Signature Digest X962 SHA256", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA384, "ECDSA Signature Digest X962 SHA384", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA512, "ECDSA Signature Digest X962 SHA512", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA1, "ECDSA Signature Message X962 SHA1", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA256, "ECDSA Signature Message X962 SHA256", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA384, "ECDSA Signature Message X962 SHA384", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureMessageX962SHA512, "ECDSA Signature Message X962 SHA512", std::nullopt},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA224, "", std::nullopt},
        {kSecKeyAlgorithmECDSASignatureDigestX962SHA224, "", std::nullopt},
        {kSecKeyAlgorithmRSASignatureDigestPSSSHA256, "", std::nullopt},
        {kSecKeyAlgorithmECDHKeyExchangeStandard, "", std::nullopt},
    };
    for (const Case& c : cases) {
        // Resets per case so the expected lines count only this case's two calls.
        TokenTestEnvironment::shared().reset();
        const TKTokenKeyAlgorithm algorithm(c.algorithm);
        // A candidate comes back as the same constant; a non-candidate gives nullopt.
        EXPECT_EQ(secKeyAlgorithm(algorithm), c.displayName.empty() ? std::nullopt : std::optional(c.algorithm));
        // The display name is streamed on failure to show which case broke.
        EXPECT_EQ(sorbeAlgorithm(algorithm), c.serverName) << c.displayName;
        const std::vector<std::string> expected =
            c.displayName.empty() ? std::vector<std::string>{}
                                  : std::vector<std::string>(2, "Evaluando algoritmo: " + c.displayName);
        EXPECT_EQ(lines("TKTokenKeyAlgorithm+Extension"), expected);
    }
}

TEST_F(TokenUtilsTest, RedactedIdentifierKeepsOnlyTheLengthOfTheAccessToken) {
    struct Case {
        std::string identifier;
        std::string shown;
    };
    // Only the text before the first '|' is replaced, by its length: "eyJ.secret.token" has 16
    // characters, and in "a|b|c|d" only "a" goes while "|b|c|d" stays; with no '|' the whole
    // string is hidden and no separator is added.
    const Case cases[] = {
        {"eyJ.secret.token|identity-7|citizen", "<redacted:16 chars>|identity-7|citizen"},
        {"|identity-7|profesional", "<redacted:0 chars>|identity-7|profesional"},
        {"all-secret", "<redacted:10 chars>"},
        {"", "<redacted:0 chars>"},
        {"a|b|c|d", "<redacted:1 chars>|b|c|d"},
    };
    for (const Case& c : cases) EXPECT_EQ(redactedIdentifier(c.identifier), c.shown);
}

}  // namespace
