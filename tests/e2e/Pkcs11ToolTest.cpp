// OpenSC's pkcs11-tool against the module file: what a user of the virtual cards sees, and every signing
// mechanism verified by OpenSSL with the certificate's public key.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "e2e/VirtualCards.h"

namespace {

using e2e::kEcIdentity;
using e2e::kRsaIdentity;
using e2e::VirtualCards;

// The document behind every signature: hashing mechanisms get it as it is, and the raw ones get
// its SHA-256 digest, so the input file that OpenSSL verifies always comes from these bytes.
const std::string kDocument = "Contrato de prueba firmado por el servidor de la autoridad.\n";

// Each suite built on this fixture, the signing and concurrency ones included, creates its own
// VirtualCards in the one static cards_ when it starts and drops it when it ends, so the fake
// server and the registration run once per suite rather than once per test.
class Pkcs11ToolTest : public testing::Test {
protected:
    static void SetUpTestSuite() { cards_ = std::make_unique<VirtualCards>(); }
    static void TearDownTestSuite() { cards_.reset(); }

    // Valid only between SetUpTestSuite and TearDownTestSuite, when cards_ holds an object.
    static VirtualCards& cards() { return *cards_; }
    static std::unique_ptr<VirtualCards> cards_;
};

std::unique_ptr<VirtualCards> Pkcs11ToolTest::cards_;

TEST_F(Pkcs11ToolTest, ListsOneSlotWithATokenPerRegisteredIdentity) {
    const auto listed = cards().pkcs11Tool({"--list-slots"});

    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    // Two identities are registered, so two token label lines are expected, and the access token
    // must not leak into any of the listed text.
    EXPECT_EQ(occurrences(listed.output, "token label"), 2u) << listed.output;
    EXPECT_EQ(listed.output.find(e2e::kAccessToken), std::string::npos) << listed.output;
}

TEST_F(Pkcs11ToolTest, EachTokenHoldsACertificateAPublicKeyAndAPrivateKeyWithoutTheAccessTokenInTheirLabels) {
    for (const auto& id : {kRsaIdentity, kEcIdentity}) {
        // slotOf maps the identity to the slot whose token holds its certificate, because the
        // module picks its own slot order.
        const auto objects = cards().pkcs11Tool({"--slot-index", cards().slotOf(id), "--list-objects"});

        ASSERT_EQ(objects.exitCode, 0) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Certificate Object"), 1u) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Public Key Object"), 1u) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Private Key Object"), 1u) << objects.output;
        EXPECT_EQ(objects.output.find(e2e::kAccessToken), std::string::npos) << objects.output;
    }
}

// SHA-224 and PSS have no signature algorithm on the server, so they are not offered.
TEST_F(Pkcs11ToolTest, ListsTheSigningMechanismsOfEachKeyKind) {
    // Names in listed must appear in that key's mechanism list, and names in withheld must not.
    struct Mechanisms {
        std::vector<std::string> listed;
        std::vector<std::string> withheld;
    };
    const std::map<std::string, Mechanisms> expected{
        {kRsaIdentity,
         {{"RSA-PKCS", "SHA1-RSA-PKCS", "SHA256-RSA-PKCS", "SHA384-RSA-PKCS", "SHA512-RSA-PKCS"},
          {"SHA224-RSA-PKCS", "RSA-PKCS-PSS", "SHA256-RSA-PKCS-PSS"}}},
        {kEcIdentity, {{"ECDSA", "ECDSA-SHA1", "ECDSA-SHA256", "ECDSA-SHA384", "ECDSA-SHA512"}, {"ECDSA-SHA224"}}},
    };
    for (const auto& [id, mechanisms] : expected) {
        const auto listed = cards().pkcs11Tool({"--slot-index", cards().slotOf(id), "--list-mechanisms"});

        ASSERT_EQ(listed.exitCode, 0) << listed.output;
        // The trailing comma stops a name from matching the start of a longer one, so "ECDSA" is
        // not satisfied by "ECDSA-SHA256,".
        for (const auto& mechanism : mechanisms.listed)
            EXPECT_NE(listed.output.find(mechanism + ","), std::string::npos) << mechanism << "\n" << listed.output;
        for (const auto& mechanism : mechanisms.withheld)
            EXPECT_EQ(listed.output.find(mechanism + ","), std::string::npos) << mechanism << "\n" << listed.output;
    }
}

// How a mechanism takes its input and how OpenSSL checks what came back.
enum class Input { Document, DigestInfoSha256, DigestSha256 };

// One row of the signing matrix: which mechanism to use, which identity's slot signs, what goes
// into the input file and how OpenSSL checks the result.
struct SigningCase {
    const char* mechanism;
    const char* identity;
    Input input;
    const char* opensslDigest;  // for `openssl dgst -<digest> -verify`; null: `openssl pkeyutl -verify` of the input
};

// GoogleTest uses this to print the parameter in failure messages; only the mechanism name is
// shown.
void PrintTo(const SigningCase& signing, std::ostream* stream) { *stream << signing.mechanism; }

// Returns the raw binary digest, 32 bytes for SHA-256, sized by the length EVP_Digest reports, so
// zero bytes in the digest are kept.
std::string sha256(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest.data()), length);
}

// Raw RSA-PKCS gets the 19-byte DigestInfo prefix plus the 32-byte digest (51 bytes), because that
// mechanism only pads. Raw ECDSA gets the bare digest. Every hashing mechanism gets the document
// itself. The prefix literal has an explicit length so that no byte of it is cut off.
std::string inputFor(Input input) {
    // The DER prefix of a DigestInfo naming SHA-256, as RSA PKCS #1 v1.5 signs it.
    static const std::string kSha256DigestInfoPrefix(
        "\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 19);
    switch (input) {
        case Input::DigestInfoSha256: return kSha256DigestInfoPrefix + sha256(kDocument);
        case Input::DigestSha256: return sha256(kDocument);
        case Input::Document: break;
    }
    return kDocument;
}

// With a digest name, for example SHA384-RSA-PKCS, the arguments become "dgst -sha384 -verify key
// -signature sig input", and OpenSSL hashes the input itself. Without one, pkeyutl checks the
// signature directly against the input bytes, which are already the digest or DigestInfo.
std::vector<std::string> verification(const SigningCase& signing, const std::filesystem::path& publicKey,
                                      const std::filesystem::path& input, const std::filesystem::path& signature) {
    if (signing.opensslDigest != nullptr)
        return {"dgst", std::string("-") + signing.opensslDigest, "-verify", publicKey.string(), "-signature",
                signature.string(), input.string()};
    return {"pkeyutl", "-verify", "-pubin", "-inkey", publicKey.string(), "-in", input.string(), "-sigfile",
            signature.string()};
}

class Pkcs11ToolSigningTest : public Pkcs11ToolTest, public testing::WithParamInterface<SigningCase> {};

TEST_P(Pkcs11ToolSigningTest, TheServersSignatureVerifiesWithTheCertificatesPublicKey) {
    const SigningCase& signing = GetParam();
    // File names come from the mechanism, so each case writes its own pair in the folder the suite
    // shares.
    const auto input = cards().folder() / (std::string(signing.mechanism) + ".in");
    const auto signature = cards().folder() / (std::string(signing.mechanism) + ".sig");
    e2e::writeFile(input, inputFor(signing.input));

    // With --signature-format openssl, pkcs11-tool writes ECDSA signatures in the DER form that
    // OpenSSL reads.
    const auto signed_ = cards().pkcs11Tool({"--slot-index", cards().slotOf(signing.identity), "--sign", "-m",
                                             signing.mechanism, "--signature-format", "openssl", "--input-file",
                                             input.string(), "--output-file", signature.string()});
    ASSERT_EQ(signed_.exitCode, 0) << signed_.output;

    const auto verified = e2e::runClient(
        "openssl", verification(signing, cards().publicKeyFile(signing.identity), input, signature),
        cards().environment());
    EXPECT_EQ(verified.exitCode, 0) << verified.output;
    // Matches both OpenSSL success lines: "Verified OK" from dgst and "Signature Verified
    // Successfully" from pkeyutl.
    EXPECT_NE(verified.output.find("Verif"), std::string::npos) << verified.output;
}

INSTANTIATE_TEST_SUITE_P(
    EveryOfferedMechanism, Pkcs11ToolSigningTest,
    testing::Values(SigningCase{"RSA-PKCS", kRsaIdentity, Input::DigestInfoSha256, nullptr},
                    SigningCase{"SHA1-RSA-PKCS", kRsaIdentity, Input::Document, "sha1"},
                    SigningCase{"SHA256-RSA-PKCS", kRsaIdentity, Input::Document, "sha256"},
                    SigningCase{"SHA384-RSA-PKCS", kRsaIdentity, Input::Document, "sha384"},
                    SigningCase{"SHA512-RSA-PKCS", kRsaIdentity, Input::Document, "sha512"},
                    SigningCase{"ECDSA", kEcIdentity, Input::DigestSha256, nullptr},
                    SigningCase{"ECDSA-SHA1", kEcIdentity, Input::Document, "sha1"},
                    SigningCase{"ECDSA-SHA256", kEcIdentity, Input::Document, "sha256"},
                    SigningCase{"ECDSA-SHA384", kEcIdentity, Input::Document, "sha384"},
                    SigningCase{"ECDSA-SHA512", kEcIdentity, Input::Document, "sha512"}),
    [](const testing::TestParamInfo<SigningCase>& info) {
        // GoogleTest test names allow only letters, digits and underscores, so the hyphens are
        // dropped: "SHA256-RSA-PKCS" becomes "SHA256RSAPKCS".
        std::string name = info.param.mechanism;
        std::erase(name, '-');
        return name;
    });

class Pkcs11ToolConcurrencyTest : public Pkcs11ToolTest,
                                  public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(Pkcs11ToolConcurrencyTest, Passes) {
    // The whole parameter is handed to pkcs11-tool as its arguments, and the test passes on exit
    // status 0 alone.
    const auto tested = cards().pkcs11Tool(GetParam());

    EXPECT_EQ(tested.exitCode, 0) << tested.output;
}

// Each --test-threads string is one thread's list of two-letter calls: IN / IL initialise (without or
// with OS locking), GI get info, SL slot list, Tn token info of slot n. Some runs take about 30 s: pkcs11-tool's
// main thread sleeps before its own listing while the module is idle.
INSTANTIATE_TEST_SUITE_P(
    ThreadsAndFork, Pkcs11ToolConcurrencyTest,
    testing::Values(std::vector<std::string>{"--test-threads", "IN", "--test-threads", "IN", "--list-slots"},
                    std::vector<std::string>{"--test-threads", "ILGISLT0", "--test-threads", "ILGISLT1",
                                             "--list-slots"},
                    std::vector<std::string>{"--test-fork"}),
    [](const testing::TestParamInfo<std::vector<std::string>>& info) {
        // Thread cases are named by their index, so the second value becomes "Threads1".
        return info.param.front() == "--test-fork" ? std::string("Fork")
                                                   : "Threads" + std::to_string(info.index);
    });

}  // namespace
