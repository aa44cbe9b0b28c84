// A server that misbehaves must give the signing program a failure it can report: an error status, no
// crash, no hang and no signature file.
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/VirtualCards.h"

namespace {

std::string faultName(ServerFault fault) {
    switch (fault) {
        case ServerFault::Unauthorized: return "Unauthorized";
        case ServerFault::InternalError: return "InternalError";
        case ServerFault::CreatedWithBody: return "CreatedWithBody";
        case ServerFault::EmptyBody: return "EmptyBody";
        case ServerFault::DropConnection: return "DropConnection";
        case ServerFault::RandomSignature: return "RandomSignature";
        case ServerFault::None: break;
    }
    return "None";
}

}  // namespace

// Found by GoogleTest through the enumeration's namespace, for readable test names in CTest.
void PrintTo(ServerFault fault, std::ostream* stream) { *stream << faultName(fault); }

namespace {

using e2e::kRsaIdentity;
using e2e::VirtualCards;

std::size_t rawSignatureRequests(const FakeAuthorityServer& server) {
    std::size_t count = 0;
    for (const auto& request : server.requests())
        if (request.path == FakeAuthorityServer::kRawSignaturePath) ++count;
    return count;
}

// pkcs11-tool tries a failed one-part signature once more in parts (C_SignUpdate, C_SignFinal), so one
// failing run asks the server once or twice.
bool askedOnceOrTwice(const FakeAuthorityServer& server) {
    const std::size_t requests = rawSignatureRequests(server);
    return requests == 1 || requests == 2;
}

// Signs a document with the RSA identity's key and answers how pkcs11-tool ended.
ChildResult signDocument(VirtualCards& cards, const std::string& name, const std::string& document,
                         std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto input = cards.folder() / (name + ".txt");
    e2e::writeFile(input, document);
    return cards.pkcs11Tool({"--slot-index", cards.slotOf(kRsaIdentity), "--sign", "-m", "SHA256-RSA-PKCS",
                             "--input-file", input.string(), "--output-file",
                             (cards.folder() / (name + ".sig")).string()},
                            limit);
}

ChildResult signDocument(VirtualCards& cards, const std::string& name) {
    return signDocument(cards, name, "Documento que el servidor no llega a firmar.\n");
}

bool signatureWritten(const VirtualCards& cards, const std::string& name) {
    const auto file = cards.folder() / (name + ".sig");
    std::error_code error;
    return std::filesystem::exists(file, error) && std::filesystem::file_size(file, error) > 0;
}

class ServerFaultTest : public testing::TestWithParam<ServerFault> {
protected:
    static void SetUpTestSuite() { cards_ = std::make_unique<VirtualCards>(); }
    static void TearDownTestSuite() { cards_.reset(); }

    void TearDown() override { cards_->server().clearFaults(); }

    static std::unique_ptr<VirtualCards> cards_;
};

std::unique_ptr<VirtualCards> ServerFaultTest::cards_;

TEST_P(ServerFaultTest, SigningFailsCleanlyAfterReachingTheServer) {
    cards_->server().setFault(GetParam());
    cards_->server().clearRequests();
    const std::string name = "fault-" + faultName(GetParam());

    const auto signed_ = signDocument(*cards_, name);

    EXPECT_TRUE(e2e::failedCleanly(signed_.exitCode)) << "exit " << signed_.exitCode << "\n" << signed_.output;
    EXPECT_FALSE(signatureWritten(*cards_, name));
    EXPECT_TRUE(askedOnceOrTwice(cards_->server())) << rawSignatureRequests(cards_->server());
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ServerFaultTest,
                         testing::Values(ServerFault::Unauthorized, ServerFault::InternalError,
                                         ServerFault::CreatedWithBody, ServerFault::EmptyBody,
                                         ServerFault::DropConnection, ServerFault::RandomSignature),
                         [](const testing::TestParamInfo<ServerFault>& info) { return faultName(info.param); });

TEST(ServerTrustTest, AServerWhoseCertificateIsNotTrustedIsNeverAskedToSign) {
    VirtualCards cards(FakeAuthorityServerOptions{.untrustedCertificate = true});

    const auto signed_ = signDocument(cards, "untrusted");

    EXPECT_TRUE(e2e::failedCleanly(signed_.exitCode)) << "exit " << signed_.exitCode << "\n" << signed_.output;
    EXPECT_FALSE(signatureWritten(cards, "untrusted"));
    EXPECT_EQ(rawSignatureRequests(cards.server()), 0u);
}

// The answer would carry a good signature, but it comes after the request's 60 s time-out: only giving
// up at the time-out makes this signature fail. This is the suite's one wait in real time: the document is
// longer than what pkcs11-tool signs in one part, so it signs in parts at once and never tries again (a
// one-part signature that fails is tried again in parts, which would wait out the time-out twice).
TEST(ServerTimeOutTest, AnAnswerLaterThanTheTimeOutFailsTheSignature) {
    VirtualCards cards;
    cards.server().setResponseDelay(std::chrono::seconds(90));

    const auto signed_ = signDocument(cards, "slow", std::string(4096, 'a'), std::chrono::seconds(150));

    EXPECT_TRUE(e2e::failedCleanly(signed_.exitCode)) << "exit " << signed_.exitCode << "\n" << signed_.output;
    EXPECT_FALSE(signatureWritten(cards, "slow"));
    EXPECT_EQ(rawSignatureRequests(cards.server()), 1u);
}

}  // namespace
