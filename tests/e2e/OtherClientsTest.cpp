// The module in the hands of the other PKCS #11 clients that desktop programs are built on: GnuTLS,
// OpenSSL through its pkcs11 engine, and NSS.
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/VirtualCards.h"

namespace {

using e2e::kEcIdentity;
using e2e::kRsaIdentity;
using e2e::VirtualCards;

class OtherClientsTest : public testing::Test {
protected:
    static void SetUpTestSuite() { cards_ = std::make_unique<VirtualCards>(); }
    static void TearDownTestSuite() { cards_.reset(); }

    static VirtualCards& cards() { return *cards_; }
    static std::unique_ptr<VirtualCards> cards_;

    // The cards' environment comes first; since insert keeps existing keys, an extra entry cannot
    // replace a variable the cards already set.
    ChildResult run(const std::string& program, const std::vector<std::string>& arguments,
                    const e2e::Environment& extra = {}) const {
        e2e::Environment environment = cards().environment();
        environment.insert(extra.begin(), extra.end());
        return e2e::runClient(program, arguments, environment);
    }
};

std::unique_ptr<VirtualCards> OtherClientsTest::cards_;

// RFC 7512: everything but unreserved characters is percent-encoded in a path attribute.
std::string percentEncoded(const std::string& text) {
    std::string encoded;
    for (const unsigned char character : text) {
        // Only RFC 3986's unreserved characters pass through; a label "Clave RSA" becomes
        // "Clave%20RSA". Casting to unsigned char keeps isalnum defined for bytes above 0x7F.
        if (std::isalnum(character) || character == '-' || character == '.' || character == '_' || character == '~') {
            encoded += static_cast<char>(character);
        } else {
            // Room for '%', two hex digits and the terminator; an unsigned char never needs more
            // than two digits.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", character);
            encoded += escaped;
        }
    }
    return encoded;
}

TEST_F(OtherClientsTest, GnuTlsListsTheCertificateAndKeysOfEveryToken) {
    // The URI "pkcs11:" with no attributes matches every token the module offers.
    const auto listed = run("p11tool", {"--provider", e2e::tokenModule().string(), "--list-all", "pkcs11:"});

    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // With two tokens, each holding one certificate, one private key and one public key, every
    // object type appears exactly twice.
    EXPECT_EQ(occurrences(listed.output, "Type: X.509 Certificate"), 2u) << listed.output;
    EXPECT_EQ(occurrences(listed.output, "Type: Private key"), 2u) << listed.output;
    EXPECT_EQ(occurrences(listed.output, "Type: Public key"), 2u) << listed.output;
    // The access token must not leak into any listed object attribute.
    EXPECT_EQ(listed.output.find(e2e::kAccessToken), std::string::npos) << listed.output;
}

TEST_F(OtherClientsTest, OpenSslSignsThroughThePkcs11EngineAndVerifiesWithTheCertificate) {
    // The private key's label as pkcs11-tool reports it is what the engine's URI names below.
    const auto objects = cards().pkcs11Tool({"--slot-index", cards().slotOf(kRsaIdentity), "--list-objects"});
    const std::string label = e2e::fieldAfter(objects.output, "Private Key Object", "label");
    ASSERT_FALSE(label.empty()) << objects.output;
    const auto configuration = cards().folder() / "openssl-engine.cnf";
    std::ostringstream text;
    text << "openssl_conf = openssl_init\n[openssl_init]\nengines = engine_section\n"
         << "[engine_section]\npkcs11 = pkcs11_section\n"
         << "[pkcs11_section]\nengine_id = pkcs11\n"
         << "dynamic_path = /usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so\n"
         << "MODULE_PATH = " << e2e::tokenModule().string() << "\ninit = 0\n";
    e2e::writeFile(configuration, text.str());
    const auto document = cards().folder() / "engine-document.txt";
    const auto signature = cards().folder() / "engine-document.sig";
    e2e::writeFile(document, "Factura 2024-0042, firmada con el motor pkcs11 de OpenSSL.\n");

    // OPENSSL_CONF makes openssl load the engine configuration written above; the URI's
    // type=private selects the private key with that label.
    const auto signed_ = run("openssl",
                             {"dgst", "-sha256", "-engine", "pkcs11", "-keyform", "engine", "-sign",
                              "pkcs11:object=" + percentEncoded(label) + ";type=private", "-out", signature.string(),
                              document.string()},
                             {{"OPENSSL_CONF", configuration.string()}});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.output;

    // Verification uses only the public key file, without the module, so success shows the engine
    // produced a valid SHA-256 RSA signature.
    const auto verified = run("openssl", {"dgst", "-sha256", "-verify", cards().publicKeyFile(kRsaIdentity).string(),
                                          "-signature", signature.string(), document.string()});
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    EXPECT_NE(verified.output.find("Verified OK"), std::string::npos) << verified.output;
}

TEST_F(OtherClientsTest, NssFindsBothCertificatesOnceTheModuleIsAdded) {
    // The "sql:" prefix selects NSS's SQLite database format; its folder must exist before
    // certutil creates the database in it.
    const std::string database = "sql:" + (cards().folder() / "nssdb").string();
    std::filesystem::create_directories(cards().folder() / "nssdb");

    const auto created = run("certutil", {"-N", "-d", database, "--empty-password"});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    // -force stops modutil from asking for interactive confirmation, which a test cannot give.
    const auto added = run("modutil", {"-dbdir", database, "-add", "Vantreo", "-libfile",
                                       e2e::tokenModule().string(), "-force"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    const auto listed = run("certutil", {"-L", "-d", database, "-h", "all"});

    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const auto& id : {kRsaIdentity, kEcIdentity}) {
        const auto objects = cards().pkcs11Tool({"--slot-index", cards().slotOf(id), "--list-objects"});
        const std::string label = e2e::fieldAfter(objects.output, "Certificate Object", "label");
        ASSERT_FALSE(label.empty()) << objects.output;
        // certutil prints certificates on tokens as "<token>:<nickname>", so ":" followed by the
        // label shows the certificate was found on one of the module's tokens.
        EXPECT_NE(listed.output.find(":" + label), std::string::npos) << label << "\n" << listed.output;
    }
    EXPECT_EQ(listed.output.find(e2e::kAccessToken), std::string::npos) << listed.output;
}

}  // namespace
