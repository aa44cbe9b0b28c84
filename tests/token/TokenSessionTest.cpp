/*
 * Tests the token session, along with the driver and token that create it, against a shared test
 * environment that captures console lines, the diagnostic file's text and the HTTP requests its
 * server receives. The fixture builds a fresh session for a citizen identifier and then resets the
 * environment, so each test inspects only the output of the calls it makes. The tests pin exact
 * log lines and redacted identifiers, the algorithm and operation answers, the request's path,
 * headers and body, which OAuth token is sent, and how a failed or unverifiable answer ends.
 * Several tests also check that no token or bearer header text reaches any log.
 */
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TokenTestEnvironment.h"
#include "core/OauthTokenManager.h"
#include "platform/Base64.h"
#include "platform/TKTokenConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/TKTokenPasswordAuthOperation.h"
#include "support/ForkedChild.h"
#include "support/RedirectTarget.h"
#include "token/Token.h"
#include "token/TokenDriver.h"
#include "token/TokenSession.h"

namespace {

// An identifier has three '|'-separated parts: the access token, the identity sent as
// sign_identity_id, and the account kind, which selects the server path (citizen goes to /ciud/,
// profesional to /prof/ in the tests below).
const std::string accessToken = "ACCESS-TOKEN-in-identifier.eyJzdWIiOiJ1In0";
const std::string storedToken = "STORED-TOKEN-from-store.eyJzdWIiOiJzIn0";
const std::string citizenID = accessToken + "|identity-42|citizen";
const std::string professionalID = accessToken + "|identity-43|profesional";
// Thirty-two characters, so the opening lines report "32 bytes".
const Data digest = dataFromString("0123456789abcdef0123456789abcdef");

// The certificate and key items of a card of the environment's identity, as the application registers them.
std::vector<std::shared_ptr<TKTokenKeychainItem>> cardItems(const std::string& identifier) {
    // Both items carry the environment's certificate, which is what the session verifies a
    // returned signature against.
    const auto certificate = SecCertificate::fromData(TokenTestEnvironment::shared().identity().certificateDer()).value();
    return {std::make_shared<TKTokenKeychainCertificate>(certificate, identifier),
            TKTokenKeychainKey::make(certificate, identifier)};
}

class TokenSessionTest : public testing::Test {
protected:
    void SetUp() override {
        // The first reset clears what earlier tests left behind. The stored token is cleared so
        // that the identifier's own token is used unless a test saves one.
        TokenTestEnvironment::shared().reset();
        OauthTokenManager::shared().clearOauthToken();
        driver = std::make_shared<TokenDriver>();
        token = driver->tokenForConfiguration(*driver, TKTokenConfiguration(citizenID, cardItems(citizenID))).value();
        auto made = token->createSession(*token).value();
        session = std::dynamic_pointer_cast<TokenSession>(made);
        // If this fails, gtest skips the test body.
        ASSERT_NE(session, nullptr);
        // This second reset drops the lines and file text produced while creating the driver,
        // token and session, so expectations see only the test's own calls.
        TokenTestEnvironment::shared().reset();
    }
    void TearDown() override { OauthTokenManager::shared().clearOauthToken(); }

    // The session's own console lines without their tag prefix. allLines keeps every component's
    // lines with their prefixes.
    std::vector<std::string> lines() { return linesTagged(TokenTestEnvironment::shared().consoleLines(), "TokenSession"); }
    std::vector<std::string> allLines() { return TokenTestEnvironment::shared().consoleLines(); }
    std::string fileText() { return TokenTestEnvironment::shared().diagnosticText(); }
    std::vector<RecordedRequest> requests() { return TokenTestEnvironment::shared().requests(); }
    // By default this signs the 32-byte digest with RSA PKCS#1 v1.5 SHA-256 through the fixture's
    // session.
    TKResult<Data> sign(const std::string& identifier, SecKeyAlgorithm algorithm = kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256,
                        const Data& bytes = digest) {
        return session->signData(*session, bytes, identifier, TKTokenKeyAlgorithm(algorithm));
    }
    // The lines every sign call writes before it looks at the identifier.
    std::vector<std::string> openingLines(const std::string& identifier, const std::string& algorithmName,
                                          std::size_t bytes = 32) {
        // The first line is empty. The identifier only ever appears redacted.
        return {"",
                "================= SIGN PROCESS INIT ========================>",
                "sign session " + token->description(),
                "sign dataToSign " + std::to_string(bytes) + " bytes",
                "sign ALGORITHM " + algorithmName,
                "sign keyObjectID " + redacted(identifier)};
    }
    // Mirrors the masking the code under test applies: the part before the first '|' is replaced
    // by its length and the rest is kept. For example, "abc|id|citizen" becomes "<redacted:3
    // chars>|id|citizen", a string without '|' is counted whole, and "" gives "<redacted:0
    // chars>".
    static std::string redacted(const std::string& identifier) {
        const auto bar = identifier.find('|');
        const auto length = bar == std::string::npos ? identifier.size() : bar;
        return "<redacted:" + std::to_string(length) + " chars>" + (bar == std::string::npos ? "" : identifier.substr(bar));
    }
    // Checks every console line and the diagnostic file for either token, and the console for any
    // "Bearer" text, so an Authorization value printed anywhere fails the test.
    void expectNoSecretLogged() {
        for (const std::string& line : allLines()) {
            EXPECT_EQ(line.find(accessToken), std::string::npos) << line;
            EXPECT_EQ(line.find(storedToken), std::string::npos) << line;
            EXPECT_EQ(line.find("Bearer"), std::string::npos) << line;
        }
        EXPECT_EQ(fileText().find(accessToken), std::string::npos);
        EXPECT_EQ(fileText().find(storedToken), std::string::npos);
    }

    std::shared_ptr<TokenDriver> driver;
    std::shared_ptr<TKToken> token;
    std::shared_ptr<TokenSession> session;
};

// The failure paths below all end in this error code and domain, so the tests tell them apart by
// their log lines and requests.
bool isAuthenticationNeeded(const TKResult<Data>& result) {
    return !result && result.error().code() == TKError::Code::authenticationNeeded &&
           std::string(TKError::domain) == "TKErrorDomain";
}

// Names are matched exactly, so the upper-case "RSASignature…" spelling yields no type. Raw RSA,
// PSS, SHA-224 and the ECDSA digest variant also have no server type.
TEST_F(TokenSessionTest, ServerAlgorithmOfEveryNameThatHasOne) {
    struct Case {
        std::string name;
        std::string type;
    };
    const Case cases[] = {
        {"SecKeyAlgorithm.rsaSignatureRaw", ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15Raw", "rsa-pkcs1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA1", "rsa-sha1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256", "rsa-sha256"},
        {"SecKeyAlgorithm.rsaSignatureDigestPSSSHA256", ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA384", "rsa-sha384"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA512", "rsa-sha512"},
        {"SecKeyAlgorithm.ecdsaSignatureRFC4754", "ecdsa"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA224", ""},
        {"SecKeyAlgorithm.ecdsaSignatureDigestRFC4754", ""},
        {"SecKeyAlgorithm.RSASignatureDigestPKCS1v15SHA256", ""},
        {"unknown", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(session->getAlgorithmType(c.name), c.type) << c.name;
}

TEST_F(TokenSessionTest, DiagnosticAnswerAndItsLine) {
    struct Case {
        std::string name;
        bool answer;
        std::string line;  // after the UUID; empty: no line
    };
    // The line's wording varies by case: SHA-1 has no comma before its type, raw PKCS#1 is
    // supported without a type, PSS has a type but is not supported, and unknown names or SHA-224
    // write no line.
    const Case cases[] = {
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA1", true, " supported?  true type: rsa-sha1"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256", true, " supported?  true, type: rsa-sha256"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA384", true, " supported?  true, type: rsa-sha384"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA512", true, " supported?  true, type: rsa-sha512"},
        {"SecKeyAlgorithm.ecdsaSignatureRFC4754", true, " supported?  true, type: ecdsa"},
        {"SecKeyAlgorithm.rsaSignatureRaw", false, " supported?  false"},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15Raw", true, " supported?  true"},
        {"SecKeyAlgorithm.rsaSignatureDigestPSSSHA256", false, " supported?  false, type: pss-sha256"},
        {"unknown", false, ""},
        {"SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA224", false, ""},
    };
    for (const Case& c : cases) {
        // Reset for each case so that lines() holds only this call's line.
        TokenTestEnvironment::shared().reset();
        const UUID uuid;
        EXPECT_EQ(session->isAlgorithmSupported(uuid, c.name), c.answer) << c.name;
        const std::vector<std::string> expected =
            c.line.empty() ? std::vector<std::string>{}
                           : std::vector<std::string>{uuid.uuidString() + " isAlgorithm " + c.name + c.line};
        EXPECT_EQ(lines(), expected);
    }
}

TEST_F(TokenSessionTest, SupportsAnswersPerOperationAndAlgorithm) {
    struct Case {
        TKTokenOperation operation;
        std::optional<SecKeyAlgorithm> algorithm;
        bool answer;
    };
    const Case cases[] = {
        {TKTokenOperation::signData, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, true},
        {TKTokenOperation::readData, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, true},
        {TKTokenOperation::signData, kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, true},
        {TKTokenOperation::signData, kSecKeyAlgorithmECDSASignatureRFC4754, true},
        {TKTokenOperation::decryptData, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, false},
        {TKTokenOperation::performKeyExchange, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, false},
        {TKTokenOperation::none, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, false},
        {static_cast<TKTokenOperation>(9), kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, false},
        {TKTokenOperation::signData, kSecKeyAlgorithmRSASignatureRaw, false},
        {TKTokenOperation::signData, kSecKeyAlgorithmECDSASignatureDigestX962SHA256, false},
        {TKTokenOperation::signData, std::nullopt, false},
    };
    for (const Case& c : cases) {
        TokenTestEnvironment::shared().reset();
        // A default-constructed algorithm stands for a call that names no algorithm.
        const TKTokenKeyAlgorithm algorithm = c.algorithm ? TKTokenKeyAlgorithm(*c.algorithm) : TKTokenKeyAlgorithm();
        EXPECT_EQ(session->supportsOperation(*session, c.operation, citizenID, algorithm), c.answer)
            << description(c.operation);
        const std::vector<std::string> own = lines();
        // Supports writes thirteen lines of its own. Other tagged lines, such as the isAlgorithm
        // line, may come before them.
        ASSERT_GE(own.size(), 13u);
        // A UUID's text form is 36 characters and starts every supports line, so it is taken from
        // the closing banner.
        const std::string uuid = own.back().substr(0, 36);
        // Besides the "supports" lines, the banners begin with "<=" or "=", so all thirteen are
        // counted whether the answer is true or false.
        const std::size_t withUuid = static_cast<std::size_t>(std::count_if(own.begin(), own.end(), [&](const std::string& line) {
            return line.rfind(uuid + " supports", 0) == 0 || line.rfind(uuid + " <=", 0) == 0 ||
                   line.rfind(uuid + " =", 0) == 0;
        }));
        EXPECT_EQ(withUuid, 13u);
        EXPECT_EQ(own.back(), uuid + " <================ SUPPORTS END ========");
        EXPECT_NE(std::find(own.begin(), own.end(), uuid + " supports operation keyObjectID " + redacted(citizenID)),
                  own.end());
        // Asking about support neither writes the diagnostic file nor contacts the server.
        EXPECT_EQ(fileText(), "");
        EXPECT_TRUE(requests().empty());
    }
    expectNoSecretLogged();
}

TEST_F(TokenSessionTest, SupportsLinesForAMappedSigningAlgorithm) {
    EXPECT_TRUE(session->supportsOperation(*session, TKTokenOperation::signData, citizenID,
                                           TKTokenKeyAlgorithm(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256)));
    const std::vector<std::string> all = TokenTestEnvironment::shared().consoleLines();
    const std::vector<std::string> own = lines();
    ASSERT_EQ(own.size(), 14u);  // the diagnostic line, then the thirteen of supports
    // The UUID is generated per call, so it is read back instead of being predicted.
    const std::string uuid = own.back().substr(0, 36);
    const std::string name = "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256";
    // The algorithm extension writes this line each time it evaluates the algorithm. It therefore
    // appears twice: once before the diagnostic line and once inside supports.
    const std::string evaluating = "[TKTokenKeyAlgorithm+Extension] Evaluando algoritmo: RSA Signature Digest PKCS1v15 SHA256";
    const std::vector<std::string> expected = {
        evaluating,
        "[TokenSession] " + uuid + " isAlgorithm " + name + " supported?  true, type: rsa-sha256",
        "[TokenSession] " + uuid + " ================= SUPPORTS START =======>",
        "[TokenSession] " + uuid + " supports operation session " + token->description(),
        "[TokenSession] " + uuid + " supports operation signData",
        "[TokenSession] " + uuid + " supports operation is signData  = true",
        "[TokenSession] " + uuid + " supports operation is readData  = false",
        "[TokenSession] " + uuid + " supports operation ALGORITHM " + name,
        "[TokenSession] " + uuid + " supports operation keyObjectID " + redacted(citizenID),
        evaluating,
        "[TokenSession] " + uuid + " supports operation is SorbeAlgorithm = Optional(\"rsa-sha256\")",
        "[TokenSession] " + uuid + " supports operation sorbeAlgorithmResult = true",
        "[TokenSession] " + uuid + " supports isAlgorithmSupported true",
        "[TokenSession] " + uuid + " supports ALGORITHM TYPE rsa-sha256",
        "[TokenSession] " + uuid + " supports IS OPERATION SUPPORTED: true. isSignData: true, isReadData: false, "
                                   "algorithmType.isEmpty: false, algorithmStr: " + name,
        "[TokenSession] " + uuid + " <================ SUPPORTS END ========",
    };
    // Comparing every console line fixes both the order and the fact that no other component
    // writes during the call.
    EXPECT_EQ(all, expected);
}

TEST_F(TokenSessionTest, DecryptAndKeyExchangeAlwaysFailAfterSevenLines) {
    const TKTokenKeyAlgorithm algorithm(kSecKeyAlgorithmRSAEncryptionPKCS1);
    // Decryption fails with the same error as an unauthenticated signature and writes seven fixed
    // lines.
    EXPECT_TRUE(isAuthenticationNeeded(session->decryptData(*session, digest, citizenID, algorithm)));
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "================= DECRYPT ========================>", "decrypt",
                           "decrypt session " + token->description(), "decrypt ciphertext 32 bytes",
                           "decrypt ALGORITHM SecKeyAlgorithm.rsaEncryptionPKCS1",
                           "decrypt keyObjectID " + redacted(citizenID),
                           "<================ DECRYPT ========================="}));
    TokenTestEnvironment::shared().reset();
    // Without an algorithm, the ALGORITHM line reads "unknown". The 65-byte input is checked
    // through its logged size.
    EXPECT_TRUE(isAuthenticationNeeded(
        session->performKeyExchange(*session, Data(65, 4), professionalID, TKTokenKeyAlgorithm(), {})));
    const std::vector<std::string> own = lines();
    // own[2] holds the session description, which is not pinned here.
    ASSERT_EQ(own.size(), 7u);
    EXPECT_EQ(own[0], "================= KEY EXCHANGE ========================>");
    EXPECT_EQ(own[1], "KeyExchange");
    EXPECT_EQ(own[3], "KeyExchange otherPartyPublicKeyData 65 bytes");
    EXPECT_EQ(own[4], "KeyExchange ALGORITHM unknown");
    EXPECT_EQ(own[5], "KeyExchange keyObjectID " + redacted(professionalID));
    EXPECT_EQ(own[6], "<================ KEY EXCHANGE =========================");
    // Exactly one line tagged TokenUtils appears during the key exchange.
    EXPECT_EQ(linesTagged(allLines(), "TokenUtils").size(), 1u);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(fileText(), "");
}

TEST_F(TokenSessionTest, BeginAuthAnswersANewPasswordOperationForAnyOperation) {
    for (TKTokenOperation operation : {TKTokenOperation::signData, TKTokenOperation::none, TKTokenOperation::decryptData}) {
        TokenTestEnvironment::shared().reset();
        // A context value and an empty one are both accepted, and each call returns a new
        // operation object.
        auto first = session->beginAuthForOperation(*session, operation, std::any(42));
        auto second = session->beginAuthForOperation(*session, operation, std::any());
        ASSERT_TRUE(first && second);
        EXPECT_NE(std::dynamic_pointer_cast<TKTokenPasswordAuthOperation>(first.value()), nullptr);
        EXPECT_NE(first.value(), second.value());
        EXPECT_EQ(lines()[2], "beginAuthFor operation " + description(operation));
        // Two calls write eight lines, so each writes four, and index 2 is the first call's
        // operation line.
        EXPECT_EQ(lines().size(), 8u);
    }
}

TEST_F(TokenSessionTest, DriverAndTokenLogTheIdentifierRedacted) {
    TokenTestEnvironment::shared().reset();
    // An empty item list is accepted, and the whole identifier becomes the instance ID.
    auto madeToken = driver->tokenForConfiguration(*driver, TKTokenConfiguration(professionalID, {})).value();
    EXPECT_EQ(madeToken->instanceID(), professionalID);
    EXPECT_EQ(madeToken->tokenDriver(), driver);
    auto madeSession = madeToken->createSession(*madeToken).value();
    EXPECT_EQ(madeSession->token(), madeToken);
    EXPECT_EQ(linesTagged(allLines(), "TokenDriver"),
              (std::vector<std::string>{"================= GET TOKEN DRIVER ========================>",
                                        "tokenDriver configuration for instanceId: " + redacted(professionalID)}));
    // linesTagged matches the tag exactly, so "Token" does not pick up the TokenSession or
    // TokenDriver lines.
    EXPECT_EQ(linesTagged(allLines(), "Token"),
              std::vector<std::string>{"createSession token instanceId: " + redacted(professionalID)});
    // The diagnostic file records creation in Spanish, again with the identifier redacted.
    EXPECT_NE(fileText().find("[TokenDriver] Inicializado para identidad: " + redacted(professionalID)), std::string::npos);
    EXPECT_NE(fileText().find("[Token] Creada sesión para identidad: " + redacted(professionalID)), std::string::npos);
    expectNoSecretLogged();
}

TEST_F(TokenSessionTest, IdentifiersWithoutExactlyThreePartsFailBeforeAnyRequest) {
    // Two, four, one and zero parts all fail. The last case shows that a '|' inside the token
    // splits it into an extra part.
    for (const std::string& identifier : {accessToken + "|identity-42", accessToken + "|identity-42|citizen|x",
                                         accessToken, std::string(), std::string("acc|ess|identity-42|citizen")}) {
        TokenTestEnvironment::shared().reset();
        EXPECT_TRUE(isAuthenticationNeeded(sign(identifier)));
        std::vector<std::string> expected =
            openingLines(identifier, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256");
        // No "shared token" line comes before the error, so the part count is checked before any
        // token lookup.
        expected.push_back("ERROR, TKError.Code.authenticationNeeded");
        EXPECT_EQ(lines(), expected) << identifier;
        EXPECT_NE(fileText().find("Proceso de firma CANCELADO, identidad sin autenticación"), std::string::npos);
        EXPECT_TRUE(requests().empty());
    }
    expectNoSecretLogged();
}

TEST_F(TokenSessionTest, AnUnknownAccountKindFailsWithoutARequest) {
    // The kind must match exactly: a different case, a trailing space or an empty kind all fail.
    for (const char* kind : {"Citizen", "professional", "", "citizen "}) {
        TokenTestEnvironment::shared().reset();
        const std::string identifier = accessToken + "|identity-42|" + kind;
        EXPECT_TRUE(isAuthenticationNeeded(sign(identifier)));
        std::vector<std::string> expected = openingLines(identifier, "SecKeyAlgorithm.rsaSignatureDigestPKCS1v15SHA256");
        // With no stored token, the lookup runs and finds nothing before the kind is rejected, so
        // the lookup comes first.
        expected.push_back("shared token vacío");
        expected.push_back("sign HTTP request ERROR, missing user type");
        EXPECT_EQ(lines(), expected);
        EXPECT_NE(fileText().find("Proceso de firma CANCELADO, identidad sin tipo de usuario"), std::string::npos);
        EXPECT_TRUE(requests().empty());
    }
}

TEST_F(TokenSessionTest, ASuccessfulSignatureIsTheBodyByteForByte) {
    // A genuine signature over the digest by the environment's identity, so it verifies against
    // the card's certificate.
    const std::string answer = TokenTestEnvironment::shared().signatureOf(RawSignatureAlgorithm::RsaSha256, digest);
    // The server will answer 200 with this exact body.
    TokenTestEnvironment::shared().reset(200, answer);
    const TKResult<Data> result = sign(citizenID);
    ASSERT_TRUE(result) << testing::PrintToString(allLines());
    EXPECT_EQ(result.value(), dataFromString(answer));
    const std::vector<std::string> own = lines();
    ASSERT_GE(own.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(own.end() - 3, own.end()),
              (std::vector<std::string>{"sign HTTP request OK", "Signature request Success!!!",
                                        "<================ SIGN PROCESS END ========================="}));
    EXPECT_NE(std::find(own.begin(), own.end(), "sign HTTP request statusCode 200"), own.end());
    // The deployment's development domains are used, shown as DESA.
    EXPECT_NE(std::find(own.begin(), own.end(), "sign HTTP request domain: DESA"), own.end());
    EXPECT_NE(fileText().find("Proceso de firma completado con EXITO para identidad: " + token->description()),
              std::string::npos);
    ASSERT_EQ(requests().size(), 1u);
    // A citizen identifier goes to the /ciud/ path.
    EXPECT_EQ(requests()[0].path, std::string("/ciud/") + ApiRoutes::signature);
}

// Only the key's own signature of exactly these bytes, under exactly this algorithm, is handed over.
TEST_F(TokenSessionTest, AnAnswerThatDoesNotVerifyWithTheCardsCertificateFails) {
    auto& environment = TokenTestEnvironment::shared();
    const FakeSignIdentity stranger("stranger", SignIdentityKind::Rsa, TestCertificateAuthority());
    struct Case {
        std::string name;
        std::string answer;
    };
    // Each answer fails for one reason: wrong bytes, signed bytes that differ from the digest, the
    // raw PKCS#1 algorithm instead of SHA-256, a stranger's key, or a single byte.
    const Case cases[] = {
        {"random bytes", std::string(256, '\x5a')},
        {"other bytes", environment.signatureOf(RawSignatureAlgorithm::RsaSha256, dataFromString("other bytes of 32 characters...."))},
        {"other algorithm", environment.signatureOf(RawSignatureAlgorithm::RsaPkcs1, digest)},
        {"other key", stranger.sign(RawSignatureAlgorithm::RsaSha256, stringFromData(digest)).value()},
        {"one byte", "\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment.reset(200, c.answer);
        EXPECT_TRUE(isAuthenticationNeeded(sign(citizenID)));
        const std::vector<std::string> own = lines();
        ASSERT_GE(own.size(), 6u);
        // The third of these six lines is compared with itself, so its text is left free. The rest
        // fix the order from the verification failure to the closing empty line.
        EXPECT_EQ(std::vector<std::string>(own.end() - 6, own.end()),
                  (std::vector<std::string>{"sign HTTP request KO, the signature does not verify with the card's certificate",
                                            "sign HTTP request KO", own[own.size() - 4], "Signature request ERROR",
                                            "<================ SIGN PROCESS END =========================", ""}));
        const std::string text = fileText();
        const auto rejected = text.find("Firma rechazada, no se verifica con el certificado de la identidad: ");
        ASSERT_NE(rejected, std::string::npos);
        // The rejection is written to the diagnostic file before the overall failure.
        EXPECT_GT(text.find("Proceso de firma FALLIDO para identidad: "), rejected);
    }
}

// A token made without the card's items has no certificate to check an answer against.
TEST_F(TokenSessionTest, AnAnswerForATokenWithoutTheKeysCertificateFails) {
    auto bare = driver->tokenForConfiguration(*driver, TKTokenConfiguration(citizenID, {})).value();
    auto bareSession = bare->createSession(*bare).value();
    TokenTestEnvironment::shared().reset(200, TokenTestEnvironment::shared().signatureOf(RawSignatureAlgorithm::RsaSha256, digest));
    EXPECT_TRUE(isAuthenticationNeeded(bareSession->signData(
        *bareSession, digest, citizenID, TKTokenKeyAlgorithm(kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256))));
    // The request is still sent, so the certificate check happens when the answer arrives.
    EXPECT_EQ(requests().size(), 1u);
}

// The server gets 60 s per signature; how a late answer ends is the HTTP session's own test, with a short
// time-out.
TEST_F(TokenSessionTest, TheRawSignatureRequestGivesTheServerSixtySeconds) {
    // A static builder, tested without contacting a server.
    const HttpRequest request = TokenSession::rawSignatureRequest("https://server.test/raw", "bearer-token", "{}");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://server.test/raw");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Authorization", "Bearer bearer-token"}, {"Content-Type", "application/json"}}));
}

TEST_F(TokenSessionTest, TheRequestCarriesExactlyTheTwoHeadersAndACompactBody) {
    sign(professionalID, kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA512);
    ASSERT_EQ(requests().size(), 1u);
    const RecordedRequest request = requests()[0];
    EXPECT_EQ(request.method, "POST");
    // A professional identifier goes to the /prof/ path, and SHA-512 maps to rsa-sha512.
    EXPECT_EQ(request.path, std::string("/prof/") + ApiRoutes::signature);
    EXPECT_EQ(request.headers.count("Authorization"), 1u);
    EXPECT_EQ(request.headers.find("Authorization")->second, "Bearer " + accessToken);
    EXPECT_EQ(request.headers.count("Content-Type"), 1u);
    EXPECT_EQ(request.headers.find("Content-Type")->second, "application/json");
    // Any header beyond the two set by the session must be one of these transport-level names.
    const std::set<std::string> allowed = {"Authorization", "Content-Type", "Host", "Accept", "Accept-Encoding", "Content-Length",
                                           "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"};
    for (const auto& [name, value] : request.headers) EXPECT_TRUE(allowed.count(name)) << name << ": " << value;
    // The body is serialized without spaces, newlines or tabs. The base64 digest has none of these
    // either, so any such character found would come from formatting.
    EXPECT_EQ(request.body.find_first_of(" \n\t"), std::string::npos) << request.body;
    const nlohmann::json body = nlohmann::json::parse(request.body);
    // The identity is the identifier's second part, and the digest is sent base64-encoded.
    EXPECT_EQ(body, (nlohmann::json{{"signature_algorithm", "rsa-sha512"},
                                    {"sign_identity_id", "identity-43"},
                                    {"digest_value", base64Encode(digest)}}));
    expectNoSecretLogged();
}

TEST_F(TokenSessionTest, OnlyRsaPkcs1SendsTheBytesAsData) {
    struct Case {
        std::optional<SecKeyAlgorithm> algorithm;
        std::string type;
        std::string member;
    };
    // Only raw PKCS#1 sends the bytes under "data". Algorithms without a server type still send a
    // request, with an empty type. The empty input encodes to "".
    const Case cases[] = {
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15Raw, "rsa-pkcs1", "data"},
        {kSecKeyAlgorithmRSASignatureDigestPKCS1v15SHA256, "rsa-sha256", "digest_value"},
        {kSecKeyAlgorithmECDSASignatureRFC4754, "ecdsa", "digest_value"},
        {kSecKeyAlgorithmRSASignatureRaw, "", "digest_value"},
        {std::nullopt, "", "digest_value"},
    };
    for (const Case& c : cases) {
        TokenTestEnvironment::shared().reset();
        const TKTokenKeyAlgorithm algorithm = c.algorithm ? TKTokenKeyAlgorithm(*c.algorithm) : TKTokenKeyAlgorithm();
        session->signData(*session, Data{}, citizenID, algorithm);
        ASSERT_EQ(requests().size(), 1u);
        EXPECT_EQ(nlohmann::json::parse(requests()[0].body),
                  (nlohmann::json{{"signature_algorithm", c.type}, {"sign_identity_id", "identity-42"}, {c.member, ""}}));
    }
}

TEST_F(TokenSessionTest, AnEmptySecondPartIsSentAsAnEmptyIdentity) {
    // An empty middle part still makes three parts, so the request is sent with an empty identity.
    sign(accessToken + "||citizen");
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(requests()[0].body)["sign_identity_id"], "");
}

TEST_F(TokenSessionTest, TheStoredTokenIsPreferredAndTheIdentifiersTokenIsTheFallback) {
    // The first call has no stored token and uses the identifier's token. The second has an empty
    // token part. The third uses the stored token even though the identifier carries its own.
    sign(citizenID);
    sign("|identity-42|citizen");
    OauthTokenManager::shared().saveOauthToken(storedToken);
    sign(citizenID);
    const std::vector<RecordedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].headers.find("Authorization")->second, "Bearer " + accessToken);
    // A field value loses its trailing blank on the way (HTTP trims it): "Bearer " arrives as "Bearer".
    EXPECT_EQ(sent[1].headers.find("Authorization")->second, "Bearer");
    EXPECT_EQ(sent[2].headers.find("Authorization")->second, "Bearer " + storedToken);
    const std::vector<std::string> own = lines();
    // The two calls without a stored token each log an empty lookup, and the one with a stored
    // token logs that it was found.
    EXPECT_EQ(std::count(own.begin(), own.end(), "shared token vacío"), 2);
    EXPECT_EQ(std::count(own.begin(), own.end(), "shared token recuperado"), 1);
    expectNoSecretLogged();
}

// The application, another process, stores and clears the token while the plug-in keeps signing.
TEST_F(TokenSessionTest, ATokenStoredOrClearedByAnotherProcessCountsFromTheNextSignature) {
    const std::string refreshedToken = "REFRESHED-TOKEN-of-the-application.eyJzdWIiOiJyIn0";
    OauthTokenManager::shared().saveOauthToken(storedToken);
    // The stored token is sent here.
    sign(citizenID);
    // The change is on disk when the call returns. The child ends without tearing down the static objects it
    // shares with this process: the environment's folder and server are this process's.
    const auto inAnotherProcess = [](const std::function<void()>& change) {
        return runInForkedChild(
            [&]() -> int {
                change();
                // _Exit skips static destructors and atexit handlers, so the child leaves the
                // shared folder and server alone.
                std::_Exit(0);
            },
            std::chrono::seconds(60));
    };
    // The refreshed token written by the child is used on the very next signature, so the session
    // reads the store on each call rather than keeping a copy.
    ASSERT_EQ(inAnotherProcess([&] { OauthTokenManager::shared().saveOauthToken(refreshedToken); }), 0);
    sign(citizenID);
    // Once the child clears the store, the next signature falls back to the identifier's token.
    ASSERT_EQ(inAnotherProcess([] { OauthTokenManager::shared().clearOauthToken(); }), 0);
    sign(citizenID);

    const std::vector<RecordedRequest> sent = requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].headers.find("Authorization")->second, "Bearer " + storedToken);
    EXPECT_EQ(sent[1].headers.find("Authorization")->second, "Bearer " + refreshedToken);
    EXPECT_EQ(sent[2].headers.find("Authorization")->second, "Bearer " + accessToken);
}

TEST_F(TokenSessionTest, AnythingButAnOkWithABodyFails) {
    struct Case {
        int status;
        std::string body;
    };
    // 200 with an empty body fails, and so does 201 with a body, so only 200 with content
    // succeeds.
    for (const Case& c : {Case{200, ""}, Case{201, "signature"}, Case{401, "unauthorized"}, Case{500, "x"}}) {
        TokenTestEnvironment::shared().reset(c.status, c.body);
        EXPECT_TRUE(isAuthenticationNeeded(sign(citizenID))) << c.status;
        const std::vector<std::string> own = lines();
        ASSERT_GE(own.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(own.end() - 5, own.end()),
                  (std::vector<std::string>{"sign HTTP request KO",
                                            own[own.size() - 4],
                                            "Signature request ERROR",
                                            "<================ SIGN PROCESS END =========================", ""}));
        // The line left free above contains the request's path.
        EXPECT_NE(own[own.size() - 4].find(std::string("/ciud/") + ApiRoutes::signature), std::string::npos);
        EXPECT_NE(std::find(own.begin(), own.end(), "sign HTTP request statusCode " + std::to_string(c.status)), own.end());
        EXPECT_NE(fileText().find("Proceso de firma FALLIDO para identidad: "), std::string::npos);
    }
    expectNoSecretLogged();
}

// The raw-signature request's answer redirects to another server, which would answer with the key's own
// signature: the signature fails as a transport error does, and that server is never asked.
TEST_F(TokenSessionTest, ASignatureAnswerThatRedirectsElsewhereFails) {
    auto& environment = TokenTestEnvironment::shared();
    const std::string signature = environment.signatureOf(RawSignatureAlgorithm::RsaSha256, digest);
    // One target is built on the environment's authority and one without it. Each would answer
    // with a valid signature, so a followed redirect would show up as a request to it.
    RedirectTarget otherPort(environment.authority(), signature);
    RedirectTarget plainText(signature);
    for (const RedirectTarget* target : {&otherPort, &plainText}) {
        const std::string location = target->url("/raw");
        SCOPED_TRACE(location);
        // The server answers 307 with this Location and an empty body.
        environment.reset(307, "", location);

        EXPECT_TRUE(isAuthenticationNeeded(sign(citizenID)));

        const std::vector<std::string> own = lines();
        const auto statusLine = [](const std::string& line) { return line.starts_with("sign HTTP request statusCode"); };
        // No status-code line is written, so the redirect is handled as a transport error rather
        // than as an answer.
        EXPECT_EQ(std::find_if(own.begin(), own.end(), statusLine), own.end());
        EXPECT_NE(std::find(own.begin(), own.end(), "Signature request ERROR"), own.end());
        EXPECT_NE(fileText().find("Proceso de firma FALLIDO para identidad: "), std::string::npos);
        EXPECT_EQ(requests().size(), 1u);
        // The redirect was not followed.
        EXPECT_EQ(target->requests(), 0u);
    }
    // Leaves the environment without the redirect answer after the loop.
    environment.reset();
}

}  // namespace
