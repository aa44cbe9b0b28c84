/*
 * Tests the service that turns Base64 certificate text into certificates and registers each one
 * with the token driver as a configuration. Each configuration holds a certificate item followed
 * by a signing key item, under an identifier of the form token|identity id|account kind. The
 * fixture gives each test a group folder holding the registry file tokens.json, plus a diagnostic
 * log that the tests read back to check which lines were written and that the access token appears
 * in them only as a redacted length. Two child-process helpers reach states a normal call cannot:
 * a spawned tool that is killed at a chosen registry write, and a forked child whose file size
 * limit makes the disk look full.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "IdentityStoreFixture.h"
#include "identity/CertificateUtils.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "platform/Base64.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "support/AlteredCertificate.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"
#include "support/TestCertificateAuthority.h"

// posix_spawn takes the environment explicitly, so the spawned tool is given this process's
// environment and sees the same test folders.
extern char** environ;

namespace {

using Json = nlohmann::json;

// Its 30 characters are where the "<redacted: 30 chars>" expected in the log checks comes from.
const std::string accessToken = "SECRET-ACCESS-TOKEN-0123456789";

// The credential carries only an access token, and that token becomes the first part of every
// identifier built for this user.
KalvorUser userWithToken(KalvorUserType type, const std::string& token = accessToken) {
    auto credential = std::make_shared<OAuthCredential>();
    credential->accessToken = token;
    return KalvorUser{type, credential};
}

// The id is reused as the last segment of the address and as the id field; it becomes the middle
// part of identifiers such as "tok|sid|citizen".
KalvorSignIdentity identity(const std::string& id) {
    return KalvorSignIdentity{"https://server/identities/" + id, id, "eidas", {"forlu"}};
}

// Runs a process that registers the identities and stops after each write of the registry, lets it through
// `writes` - 1 of them and kills it (SIGKILL) at the next; false when it ended before, with its status.
bool killAfterWrite(int writes, const std::vector<std::string>& ids, int& exitStatus) {
    // TEST_TOOLS_DIR comes from the build and points at the helper programs.
    const std::string tool = std::string(TEST_TOOLS_DIR) + "/stopping_registrar";
    std::vector<std::string> arguments{tool, accessToken};
    arguments.insert(arguments.end(), ids.begin(), ids.end());
    std::vector<char*> argv;
    // The pointers refer into the strings in arguments, which stay alive until after the spawn;
    // the trailing nullptr ends the argv array.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << tool;
        return false;
    }
    for (int stops = 0;;) {
        int status = 0;
        // WUNTRACED makes waitpid also return when the child stops, and each stop marks one
        // completed registry write.
        if (waitpid(pid, &status, WUNTRACED) != pid) {
            ADD_FAILURE() << "lost the child";
            return false;
        }
        // A status that is not a stop means the child has ended. It is reported as its exit code,
        // or as -1 if a signal ended it, and this also ends the caller's loop.
        if (!WIFSTOPPED(status)) {
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return false;
        }
        // With writes = 2, the first stop is resumed and the second is killed. The second waitpid
        // reaps the killed child so that no zombie is left.
        if (++stops == writes) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return true;
        }
        // SIGCONT lets the stopped child go on to its next write.
        kill(pid, SIGCONT);
    }
}

// Expects exactly one driver configuration, the plug-in's, and hands it back so tests can read and
// add token configurations.
TKTokenDriverConfiguration driver() {
    auto configurations = TKTokenDriverConfiguration::driverConfigurations();
    EXPECT_EQ(configurations.size(), 1u);
    return configurations.begin()->second;
}

class KalvorCryptoTokenKitServiceTest : public IdentityStoreFixture {
protected:
    // Parses through the service's own Base64 reader, so every test certificate also passes
    // getCertificateFromB64. Without ecKey the key is RSA, as the rsa key type checked in the
    // registration test shows.
    SecCertificate certificate(const std::string& commonName, bool ecKey = false) {
        auto made = service.getCertificateFromB64(certificateBase64({"CN=" + commonName, "O=KALVOR"}, ecKey));
        EXPECT_TRUE(made);
        return *made;
    }

    static std::filesystem::path registryFile() { return groupFolder() / "tokens.json"; }
    static Json registryDocument() {
        // Reads the whole file and parses it as JSON; a malformed file makes the parse throw.
        std::ifstream stream(registryFile());
        return Json::parse(std::string(std::istreambuf_iterator<char>(stream), {}));
    }
    static void writeRegistry(const Json& document) {
        // Truncating and writing the document lets tests place entries in the registry that the
        // service did not write itself.
        std::ofstream(registryFile(), std::ios::trunc) << document.dump();
    }

    // The plug-in counts as not installed while the returned object lives.
    static std::unique_ptr<ScopedEnvironment> withoutPlugIn() {
        // Points the module variable at a file that does not exist in the test folder.
        // ScopedEnvironment restores the variable when the returned object is destroyed.
        return std::make_unique<ScopedEnvironment>(
            "VANTREO_TOKEN_MODULE", (IdentityTestEnvironment::shared().folder() / "no-such-module.so").string());
    }

    // The body's exit status, run in a child whose disk is full, as a file size limit stands in for one: small
    // enough for no registry that holds two certificates, large enough for the diagnostic lines that follow.
    static std::optional<int> withFullDisk(const std::function<bool()>& body) {
        // The diagnostic file is emptied before the fork, so the lines found afterwards come from
        // the child alone.
        std::ofstream(diagnosticFile(), std::ios::trunc).flush();
        // The child inherits the captured stderr, so whatever it writes stays out of the test's
        // own output.
        testing::internal::CaptureStderr();
        // Ended with _exit(), as the test program's static objects (its folders) are not to be torn down in a copy.
        const auto status = runInForkedChild(
            [&]() -> int {
                // With SIGXFSZ ignored, a write past the limit fails instead of killing the child,
                // so the service sees a failed write.
                signal(SIGXFSZ, SIG_IGN);
                // The soft limit is 1500 bytes and the hard limit is left unlimited.
                const rlimit limit{1500, RLIM_INFINITY};
                // Exit code 10 marks a failed limit setup and cannot be mistaken for the body's
                // results of 0 or 1.
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
                // A body that returns false exits with 0, so the tests that expect 0 are checking
                // that the operation reported failure.
                _exit(body() ? 1 : 0);
            },
            std::chrono::seconds(120));
        testing::internal::GetCapturedStderr();
        return status;
    }

    KalvorCryptoTokenKitService& service = KalvorCryptoTokenKitService::shared();
};

// A token of nullopt gives a user with no credential, and "" gives a credential with an empty
// token. Both produce identifiers that start with "|".
struct IdentifierCase {
    std::optional<std::string> token;
    KalvorUserType type;
    std::string id;
    std::string expected;
};

// gtest labels each parameter with its expected identifier, so a failing case can be recognised in
// the output.
void PrintTo(const IdentifierCase& identifierCase, std::ostream* stream) { *stream << identifierCase.expected; }

class TokenObjectIdentifierTest : public testing::TestWithParam<IdentifierCase> {};

TEST_P(TokenObjectIdentifierTest, JoinsTokenIdentityAndAccountKind) {
    const auto& param = GetParam();
    // Without a token the user is built from its type alone, with no credential.
    const KalvorUser user = param.token ? userWithToken(param.type, *param.token) : KalvorUser{param.type};
    EXPECT_EQ(KalvorCryptoTokenKitService::tokenObjectIdentifier(user, identity(param.id)), param.expected);
}

INSTANTIATE_TEST_SUITE_P(Identifiers, TokenObjectIdentifierTest,
                         testing::Values(IdentifierCase{"tok", KalvorUserType::citizen, "sid", "tok|sid|citizen"},
                                         IdentifierCase{"tok", KalvorUserType::profesional, "sid", "tok|sid|profesional"},
                                         IdentifierCase{std::nullopt, KalvorUserType::citizen, "sid", "|sid|citizen"},
                                         IdentifierCase{"", KalvorUserType::profesional, "s", "|s|profesional"}));

// Only the text before the first '|' is replaced by its length: "abcdef" becomes "<redacted: 6
// chars>". An empty prefix is left unchanged, and text with no separator is redacted as a whole,
// here 12 characters.
TEST(RedactedIdentifierTest, HidesOnlyTheAccessToken) {
    EXPECT_EQ(KalvorCryptoTokenKitService::redactedIdentifier("abcdef|sid|citizen"), "<redacted: 6 chars>|sid|citizen");
    EXPECT_EQ(KalvorCryptoTokenKitService::redactedIdentifier("|sid|citizen"), "|sid|citizen");
    EXPECT_EQ(KalvorCryptoTokenKitService::redactedIdentifier("no-separator"), "<redacted: 12 chars>");
}

// Registration adds one configuration under the identifier, holding a certificate item and then a
// key item. The key can sign and log in but cannot decrypt.
TEST_F(KalvorCryptoTokenKitServiceTest, RegistrationOffersTheCertificateThenASigningKey) {
    const auto user = userWithToken(KalvorUserType::profesional);
    const auto made = certificate("LUIS GIL - 87654321X");
    ASSERT_TRUE(service.saveCertificate(user, identity("sid-1"), made));

    // token + "|sid-1|profesional", the identifier the registration is expected to use for both
    // items and for the key's label.
    const std::string identifier = accessToken + "|sid-1|profesional";
    const auto configurations = driver().tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    const auto& items = configurations.at(identifier).keychainItems();
    ASSERT_EQ(items.size(), 2u);
    const auto certificateItem = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(items[0]);
    const auto keyItem = std::dynamic_pointer_cast<TKTokenKeychainKey>(items[1]);
    ASSERT_TRUE(certificateItem && keyItem);
    EXPECT_EQ(certificateItem->objectID(), identifier);
    EXPECT_EQ(certificateItem->data(), made.data());
    EXPECT_EQ(keyItem->objectID(), identifier);
    EXPECT_EQ(keyItem->label, identifier);
    EXPECT_TRUE(keyItem->canSign);
    EXPECT_TRUE(keyItem->isSuitableForLogin);
    EXPECT_FALSE(keyItem->canDecrypt);
    EXPECT_EQ(keyItem->keyType(), SecCertificate::KeyType::rsa);
    // The added-certificate line names the identity id, not the whole identifier.
    EXPECT_EQ(diagnosticLinesWith("[CTK] Añadido certificado con id sid-1").size(), 1u);
}

// Its bytes have the outline of a certificate, but OpenSSL reads no key in it.
TEST_F(KalvorCryptoTokenKitServiceTest, ACertificateWhosePointIsOffItsCurveIsNotRegistered) {
    // The EC point is altered after issuing. Parsing still succeeds, but saving fails and leaves
    // the driver with no configuration.
    const TestCertificateAuthority authority;
    const auto key = TestCertificateAuthority::makeEcKey();
    const Data der = withPointOffItsCurve(authority.issueCertificateDer(key.get(), {{{"CN", "Ana"}}}));
    const auto made = service.getCertificateFromB64(base64Encode(der));
    ASSERT_TRUE(made);

    EXPECT_FALSE(service.saveCertificate(userWithToken(KalvorUserType::citizen), identity("sid-1"), *made));
    EXPECT_TRUE(driver().tokenConfigurations().empty());
}

TEST_F(KalvorCryptoTokenKitServiceTest, AUserWithoutCredentialRegistersUnderAnIdentifierStartingWithTheSeparator) {
    // A user with no credential registers as "|sid-2|citizen", and an EC certificate gives the
    // ecSecPrimeRandom key type.
    ASSERT_TRUE(service.saveCertificate(KalvorUser{KalvorUserType::citizen}, identity("sid-2"), certificate("EC", true)));
    const auto configurations = driver().tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations.begin()->first, "|sid-2|citizen");
    // Index 1 is the key item, following the certificate-then-key order checked in the
    // registration test.
    const auto keyItem = std::dynamic_pointer_cast<TKTokenKeychainKey>(configurations.begin()->second.keychainItems()[1]);
    ASSERT_TRUE(keyItem);
    EXPECT_EQ(keyItem->keyType(), SecCertificate::KeyType::ecSecPrimeRandom);
}

TEST_F(KalvorCryptoTokenKitServiceTest, RemoveAllRemovesEveryRegisteredIdentityOneLineEach) {
    // Removing from an empty registry writes no diagnostic line at all.
    service.removeAll();
    EXPECT_EQ(diagnosticText(), "");

    service.saveCertificate(userWithToken(KalvorUserType::citizen), identity("a"), certificate("A"));
    service.saveCertificate(userWithToken(KalvorUserType::profesional), identity("b"), certificate("B"));
    service.removeAll();

    EXPECT_TRUE(driver().tokenConfigurations().empty());
    // One deletion line per removed identity, in registry order, each with the token replaced by
    // its length.
    const auto lines = diagnosticLinesWith("removeAll(): [CTK] Certificate deleted: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("<redacted: 30 chars>|a|citizen"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("<redacted: 30 chars>|b|profesional"), std::string::npos) << lines[1];
}

TEST_F(KalvorCryptoTokenKitServiceTest, RemoveAllKeepsAConfigurationWithoutCertificateItem) {
    const auto made = certificate("KEY ONLY");
    // This configuration has a key but no certificate item, and its identifier has no '|', so
    // removeAll leaves it in place.
    auto configuration = driver().addTokenConfiguration("key-only");
    configuration.setKeychainItems({TKTokenKeychainKey::make(made, "key-only")});
    service.removeAll();
    EXPECT_EQ(driver().tokenConfigurations().count("key-only"), 1u);
}

// Configurations of ours left without items (by a process killed inside a registration) or unreadable carry the
// access token in their identifiers: removing all takes them too, and leaves those of other shapes as they are.
TEST_F(KalvorCryptoTokenKitServiceTest, RemoveAllTakesOurConfigurationsWhetherCompleteOrNotAndOnlyThose) {
    service.saveCertificate(userWithToken(KalvorUserType::citizen), identity("whole"), certificate("WHOLE"));
    auto keyOnly = driver().addTokenConfiguration("key-only");
    keyOnly.setKeychainItems({TKTokenKeychainKey::make(certificate("KEY ONLY"), "key-only")});
    const Json written = registryDocument();
    // A copy of a complete entry under a new token-bearing identifier, with canSign turned into a
    // string so the key item no longer reads as one.
    Json unreadable = written["tokens"][0];
    unreadable["instanceID"] = accessToken + "|unreadable|profesional";
    unreadable["keychainItems"][1]["canSign"] = "yes";
    // An unreadable entry whose identifier does not carry the token.
    const Json othersUnreadable{{"instanceID", "another-program"},
                                {"keychainItems", Json::array({Json{{"class", "password"}, {"objectID", "p"}}})}};
    const Json withoutIdentifier{{"keychainItems", Json::array()}};
    // A token-bearing entry with no items, the shape a kill in the middle of a registration leaves
    // behind.
    const Json withoutItems{{"instanceID", accessToken + "|killed|citizen"}, {"keychainItems", Json::array()}};
    Json document = written;
    // Registry order: whole, withoutItems, unreadable, key-only, othersUnreadable,
    // withoutIdentifier.
    document["tokens"] = Json::array(
        {written["tokens"][0], withoutItems, unreadable, written["tokens"][1], othersUnreadable, withoutIdentifier});
    writeRegistry(document);

    // Keeps whatever the service writes to stderr about these entries out of the test's output.
    testing::internal::CaptureStderr();
    service.removeAll();
    testing::internal::GetCapturedStderr();

    const Json left = registryDocument();
    // What is left keeps the other three entries in their original order, and the token appears
    // nowhere in the file.
    EXPECT_EQ(left["tokens"], Json::array({written["tokens"][1], othersUnreadable, withoutIdentifier})) << left.dump(1);
    EXPECT_EQ(left.dump().find(accessToken), std::string::npos);
    const auto lines = diagnosticLinesWith("removeAll(): [CTK] Certificate deleted: ");
    // The deletion lines come in the order killed, unreadable, whole, not in registry order, where
    // the whole entry comes first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("<redacted: 30 chars>|killed|citizen"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("<redacted: 30 chars>|unreadable|profesional"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("<redacted: 30 chars>|whole|citizen"), std::string::npos) << lines[2];
}

// Wherever a registering process is killed, another process finds each configuration with both its items.
TEST_F(KalvorCryptoTokenKitServiceTest, AProcessKilledAfterAnyWriteOfTheRegistryLeavesEveryConfigurationWhole) {
    // Each pass kills the tool at one more write, until a run ends without being killed. Every
    // state a kill leaves must hold only configurations with a certificate item and a key item.
    const std::vector<std::string> ids{"first", "second"};
    int writes = 1;
    int exitStatus = -1;
    for (; killAfterWrite(writes, ids, exitStatus); ++writes) {
        SCOPED_TRACE("killed after write " + std::to_string(writes));
        // Allows at most two writes per identity, so the loop cannot run on without end.
        ASSERT_LE(writes, 2 * static_cast<int>(ids.size()));
        const Json tokens = registryDocument()["tokens"];
        ASSERT_FALSE(tokens.empty());
        for (const Json& token : tokens) {
            ASSERT_EQ(token["keychainItems"].size(), 2u) << token["instanceID"];
            EXPECT_EQ(token["keychainItems"][0]["class"], "certificate");
            EXPECT_EQ(token["keychainItems"][1]["class"], "key");
        }
        // The registry is deleted so that the next run starts from an empty file.
        std::filesystem::remove(registryFile());
    }
    // The last run finished normally, and at least one earlier run was killed.
    EXPECT_EQ(exitStatus, 0);
    EXPECT_GT(writes, 1);
}

TEST_F(KalvorCryptoTokenKitServiceTest, ARegistrationThatCannotBeWrittenIsAFailureAndNotLoggedAsAdded) {
    const auto made = certificate("A");
    // Status 0 means saveCertificate returned false inside the child.
    const auto status = withFullDisk(
        [&] { return service.saveCertificate(userWithToken(KalvorUserType::citizen), identity("a"), made); });
    EXPECT_EQ(status, std::optional<int>(0));
    EXPECT_TRUE(driver().tokenConfigurations().empty());
    // The label line is written before the failed write, but the added-certificate line is not.
    EXPECT_EQ(diagnosticLinesWith("[CTK] label: <redacted: 30 chars>|a|citizen").size(), 1u);
    EXPECT_TRUE(diagnosticLinesWith("[CTK] Añadido certificado").empty()) << diagnosticText();
}

// Removing all after a logout, an expiry or "Desactivar todo" on a full disk: the identifiers, which carry the
// access token, stay on disk, so the failure is logged and the removal made again at the next start.
TEST_F(KalvorCryptoTokenKitServiceTest, ARemovalThatCannotBeWrittenIsLoggedAndMadeAtTheNextStart) {
    // Two of ours plus two key-only configurations of another program; even with ours removed, the
    // registry is too large to fit under the 1500-byte limit.
    const auto user = userWithToken(KalvorUserType::citizen);
    service.saveCertificate(user, identity("a"), certificate("A"));
    service.saveCertificate(user, identity("b"), certificate("B"));
    // Another program's configurations, which stay: the registry never gets small enough for the full disk.
    for (const std::string other : {"key-only-1", "key-only-2"}) {
        auto configuration = driver().addTokenConfiguration(other);
        configuration.setKeychainItems({TKTokenKeychainKey::make(certificate(other), other)});
    }
    const Json before = registryDocument();

    // removeAll reports failure in the child, the file is left exactly as before, and one error
    // line is written with no deletion lines.
    EXPECT_EQ(withFullDisk([&] { return service.removeAll(); }), std::optional<int>(0));
    EXPECT_EQ(registryDocument(), before);
    EXPECT_EQ(diagnosticLinesWith("removeAll(): [CTK] Error deleting certificates").size(), 1u) << diagnosticText();
    EXPECT_TRUE(diagnosticLinesWith("[CTK] Certificate deleted: ").empty());

    // Called in this process as at a start, it removes both of our configurations and writes the
    // two deletion lines the failed removal did not.
    EXPECT_TRUE(service.removeOwedConfigurations());
    const auto left = driver().tokenConfigurations();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count("key-only-1") + left.count("key-only-2"), 2u);
    EXPECT_EQ(diagnosticLinesWith("removeAll(): [CTK] Certificate deleted: ").size(), 2u);

    // Owed no more: the start after that removes nothing.
    service.saveCertificate(user, identity("c"), certificate("C"));
    EXPECT_TRUE(service.removeOwedConfigurations());
    EXPECT_EQ(driver().tokenConfigurations().count(accessToken + "|c|citizen"), 1u);
}

// Removal by user and identity, by identifier, and of an identifier never registered all return
// true.
TEST_F(KalvorCryptoTokenKitServiceTest, SingleRemovalsAnswerTrueWhetherOrNotRegistered) {
    const auto user = userWithToken(KalvorUserType::citizen);
    service.saveCertificate(user, identity("a"), certificate("A"));
    service.saveCertificate(user, identity("b"), certificate("B"));

    EXPECT_TRUE(service.removeCertificate(user, identity("a")));
    EXPECT_TRUE(service.removeCertificate(accessToken + "|b|citizen"));
    EXPECT_TRUE(service.removeCertificate("never|registered|citizen"));
    EXPECT_TRUE(driver().tokenConfigurations().empty());
    EXPECT_EQ(diagnosticLinesWith("removeCertificate(id:): <redacted: 30 chars>|b|citizen").size(), 1u);
}

// With the module absent there are no driver configurations. Saving and both removals return
// false, and the listing is empty; once the scope ends, the entry registered earlier is still
// there.
TEST_F(KalvorCryptoTokenKitServiceTest, WithoutThePlugInNothingIsRegisteredOrRemoved) {
    const auto user = userWithToken(KalvorUserType::citizen);
    const auto made = certificate("A");
    service.saveCertificate(user, identity("kept"), made);
    {
        const auto absent = withoutPlugIn();
        EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().empty());
        EXPECT_FALSE(service.saveCertificate(user, identity("new"), made));
        EXPECT_FALSE(service.removeCertificate(user, identity("kept")));
        EXPECT_FALSE(service.removeCertificate(accessToken + "|kept|citizen"));
        service.removeAll();
        EXPECT_TRUE(service.listTokenCertificates().empty());
    }
    const auto configurations = driver().tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    EXPECT_EQ(configurations.begin()->first, accessToken + "|kept|citizen");
}

// The listing is ordered by ascending hashValue, and one log line names the subject summary of the
// first certificate listed.
TEST_F(KalvorCryptoTokenKitServiceTest, ListsTheRegisteredCertificatesByAscendingHash) {
    const auto user = userWithToken(KalvorUserType::citizen);
    for (const char* name : {"ONE", "TWO", "THREE", "FOUR"}) service.saveCertificate(user, identity(name), certificate(name));
    const auto listed = service.listTokenCertificates();
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end(), [](const SecCertificate& left, const SecCertificate& right) {
        return left.hashValue() < right.hashValue();
    }));
    EXPECT_EQ(diagnosticLinesWith("listTokenCertificates(): [CTK] Certificate: " + *listed[0].subjectSummary()).size(),
              1u);
}

TEST_F(KalvorCryptoTokenKitServiceTest, CertificateTextMustBeStrictBase64OfOneCertificate) {
    const auto text = certificateBase64({"CN=ANA PEREZ - 12345678Z"});
    EXPECT_TRUE(service.getCertificateFromB64(text));
    EXPECT_EQ(diagnosticLinesWith("[CTK] Conversion completed").size(), 1u);

    // A line break after the first 64 characters is enough for strict decoding to refuse the text.
    const auto withLineBreak = text.substr(0, 64) + "\n" + text.substr(64);
    EXPECT_FALSE(service.getCertificateFromB64(withLineBreak));
    EXPECT_FALSE(service.getCertificateFromB64(base64Encode(dataFromString("no certificate"))));
    // Both refused inputs log the conversion error, while all three calls log the transforming
    // line.
    EXPECT_EQ(diagnosticLinesWith("getCertificateFromB64(b64Certificate:): [CTK] Error converting certificate").size(),
              2u);
    EXPECT_EQ(diagnosticLinesWith("[CTK] Transforming b64Certificate to CryptoTokenKit certificate").size(), 3u);
}

// The owner is the subject summary, here the CN alone, and matches what the service's certificate
// reports.
TEST_F(KalvorCryptoTokenKitServiceTest, OwnerIsExactlyTheSubjectSummary) {
    const auto text = certificateBase64({"C=ES", "serialNumber=IDCES-12345678Z", "CN=ANA PEREZ - 12345678Z"});
    EXPECT_EQ(getCertificateOwner(text), "ANA PEREZ - 12345678Z");
    EXPECT_EQ(getCertificateOwner(text), service.getCertificateFromB64(text)->subjectSummary());

    // A newline inserted after ten characters makes decoding fail; Base64 of text that is no
    // certificate makes parsing fail.
    EXPECT_EQ(getCertificateOwner(text.substr(0, 10) + "\n" + text.substr(10)), std::nullopt);
    EXPECT_EQ(diagnosticLinesWith("getCertificateOwner(from:): Error: Unable to convert the certificate string to Data.")
                  .size(),
              1u);
    EXPECT_EQ(getCertificateOwner(base64Encode(dataFromString("junk"))), std::nullopt);
    EXPECT_EQ(diagnosticLinesWith("getCertificateOwner(from:): Error: Unable to parse the certificate.").size(), 1u);
}

// The certificate is printed to stdout: the input text, then its subject summary. A single
// trailing newline is enough to make decoding fail.
TEST_F(KalvorCryptoTokenKitServiceTest, PrintsTheCertificateOnOneLineOrWhyItCannot) {
    const auto text = certificateBase64({"CN=ANA PEREZ - 12345678Z"});
    const auto printed = [](const std::string& input) {
        testing::internal::CaptureStdout();
        parseCertificateInformation(input);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(printed(text), "Certificate in PEM format:\n" + text + "\nSubject (Owner) Name: ANA PEREZ - 12345678Z\n");
    EXPECT_EQ(printed(text + "\n"), "Error: Unable to convert the certificate string to Data.\n");
    EXPECT_EQ(printed(base64Encode(dataFromString("junk"))), "Error: Unable to parse the certificate.\n");
}

// Runs every operation and then checks the log: one user line per save, the label and added lines
// with the token redacted, and no raw token anywhere.
TEST_F(KalvorCryptoTokenKitServiceTest, NoLogLineCarriesTheAccessToken) {
    const auto user = userWithToken(KalvorUserType::citizen);
    service.saveCertificate(user, identity("a"), certificate("A"));
    service.saveCertificate(user, identity("b"), certificate("B"));
    service.listTokenCertificates();
    service.removeCertificate(accessToken + "|a|citizen");
    service.removeAll();

    EXPECT_EQ(diagnosticLinesWith("[CTK] user: KalvorUser(type: citizen").size(), 2u);
    EXPECT_EQ(diagnosticLinesWith("[CTK] label: <redacted: 30 chars>|a|citizen").size(), 1u);
    EXPECT_EQ(diagnosticLinesWith("[CTK] Añadido certificado con label <redacted: 30 chars>|b|citizen").size(), 1u);
    EXPECT_EQ(diagnosticText().find(accessToken), std::string::npos) << diagnosticText();
}

}  // namespace
