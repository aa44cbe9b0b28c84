/*
 * Tests a fake signing authority served over HTTPS. A fixture registers one RSA and one EC
 * identity and accepts one bearer token, then posts JSON signing requests through a client that
 * trusts only the server's own CA file. Each returned signature is checked on its own with OpenSSL
 * against the identity's public key, over the original message rather than the digest; ECDSA
 * answers are first turned from raw r||s into DER. Further cases cover malformed bodies, token
 * checks, injected faults and their clearing, dropped connections, delays, an untrusted
 * certificate, request recording and concurrent clients.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "platform/Base64.h"
#include "support/FakeAuthorityServer.h"

namespace {

const std::string kToken = "token-of-the-first-login";
const std::string kRsaIdentity = "identity-rsa";
const std::string kEcIdentity = "identity-ec";
const std::string kMessage = "the document the user signs";

std::string hashOf(const EVP_MD* md, const std::string& message) {
    // The buffer is sized from the digest's own length, for example 32 bytes for SHA-256 or 48 for
    // SHA-384, so EVP_Digest fills it exactly and the written length is not needed.
    std::string digest(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    unsigned int length = 0;
    EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()), &length, md, nullptr);
    return digest;
}

// The DER DigestInfo of a SHA-256 digest, as a caller of a plain PKCS#1 v1.5 signature hands it over.
std::string sha256DigestInfo(const std::string& message) {
    const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // The fixed prefix goes in front of the 32-byte SHA-256 digest, so the result is the prefix
    // length plus 32 bytes.
    return std::string(reinterpret_cast<const char*>(prefix), sizeof prefix) + hashOf(EVP_sha256(), message);
}

// r||s of equal halves, as the server answers ECDSA, in the DER form that OpenSSL verifies.
std::string derFromRawEcdsa(const std::string& raw) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    // Integer division splits the body into r and s: a 64-byte answer gives r from bytes 0 to 31
    // and s from bytes 32 to 63, while an odd-length body drops its last byte.
    const int half = static_cast<int>(raw.size() / 2);
    ECDSA_SIG* signature = ECDSA_SIG_new();
    // BN_bin2bn reads each half as a big-endian number, and ECDSA_SIG_set0 takes ownership of both
    // BIGNUMs, so freeing the signature below frees them too.
    ECDSA_SIG_set0(signature, BN_bin2bn(bytes, half, nullptr), BN_bin2bn(bytes + half, half, nullptr));
    unsigned char* der = nullptr;
    // Passing a null pointer makes i2d_ECDSA_SIG allocate the DER buffer itself, which is then
    // released with OPENSSL_free after being copied.
    const int length = i2d_ECDSA_SIG(signature, &der);
    std::string result(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    return result;
}

// Verifies over the message itself, so that the check does not share the server's way of padding a digest.
bool verifies(EVP_PKEY* key, const EVP_MD* md, const std::string& message, const std::string& signature) {
    // The unique_ptr frees the context on every return path, including the early return when
    // initialisation fails.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(context.get(), nullptr, md, nullptr, key) != 1) return false;
    // EVP_DigestVerify hashes the message with md itself. For RSA keys OpenSSL's default PKCS#1
    // v1.5 padding applies, so rsa-pkcs1 and rsa-sha256 answers both check against SHA-256 here.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// The caller chooses the member that carries the bytes ("digest_value" for a bare digest, "data"
// for a DigestInfo) and the bytes are Base64-encoded through the project's helper.
std::string signBody(const std::string& algorithm, const std::string& identity, const std::string& field,
                     const std::string& bytes) {
    return nlohmann::json{{"signature_algorithm", algorithm}, {"sign_identity_id", identity},
                          {field, base64Encode(dataFromString(bytes))}}
        .dump();
}

// A request that a healthy server signs with the EC identity, used wherever a test needs one
// known-good signing call.
std::string ecdsaBody() { return signBody("ecdsa", kEcIdentity, "digest_value", hashOf(EVP_sha256(), kMessage)); }

httplib::Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Keep-alive lets successive requests from one client share a connection, which the recording test
// checks through the remote port.
std::unique_ptr<httplib::SSLClient> verifyingClient(const FakeAuthorityServer& server) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", server.port());
    client->set_ca_cert_path(server.caFile().c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    return client;
}

class FakeAuthorityServerTest : public ::testing::Test {
protected:
    // Identities and the token are registered before any request is made; the EC identity also
    // gets subject name parts.
    FakeAuthorityServerTest() {
        server.addIdentity(kRsaIdentity, SignIdentityKind::Rsa);
        server.addIdentity(kEcIdentity, SignIdentityKind::Ec, {"CN=ANA PEREZ - 12345678Z", "C=ES"});
        server.acceptToken(kToken);
        client = verifyingClient(server);
    }

    // Headers default to the accepted token, so callers pass headers only to test authorization.
    httplib::Result post(const std::string& body, const httplib::Headers& headers = bearer(kToken)) {
        return client->Post(FakeAuthorityServer::kRawSignaturePath, headers, body, "application/json");
    }

    bool ecdsaVerifies(const std::string& raw) {
        // Converts the raw body to DER and checks it over the message, so an empty or random body
        // yields false instead of throwing.
        return verifies(server.identity(kEcIdentity).publicKey(), EVP_sha256(), kMessage, derFromRawEcdsa(raw));
    }

    // The server is declared before the client, so it is built first and destroyed after the
    // client that connects to it.
    FakeAuthorityServer server;
    std::unique_ptr<httplib::SSLClient> client;
};

struct AlgorithmCase {
    std::string algorithm;
    // A pointer to the OpenSSL digest getter, called at test time to get the hash for both the
    // request and the check.
    const EVP_MD* (*md)();
    // Expected byte length of the response body: 256 for every RSA case and 64, two 32-byte
    // halves, for ecdsa.
    std::size_t signatureSize;
};

// GoogleTest uses this overload to print the parameter, so failure messages show just the
// algorithm name.
void PrintTo(const AlgorithmCase& algorithmCase, std::ostream* out) { *out << algorithmCase.algorithm; }

class FakeAuthorityServerAlgorithmTest : public FakeAuthorityServerTest,
                                         public ::testing::WithParamInterface<AlgorithmCase> {};

TEST_P(FakeAuthorityServerAlgorithmTest, SignatureVerifiesWithTheIdentitysCertificate) {
    const auto& param = GetParam();
    const EVP_MD* md = param.md();
    const bool ecdsa = param.algorithm == "ecdsa";
    const bool pkcs1 = param.algorithm == "rsa-pkcs1";
    const std::string identity = ecdsa ? kEcIdentity : kRsaIdentity;
    // Only rsa-pkcs1 sends the prefixed DigestInfo, under "data"; the other cases send the bare
    // digest of their own hash under "digest_value", for example 20 bytes for rsa-sha1.
    const std::string input = pkcs1 ? sha256DigestInfo(kMessage) : hashOf(md, kMessage);

    auto result = post(signBody(param.algorithm, identity, pkcs1 ? "data" : "digest_value", input));

    ASSERT_TRUE(result) << httplib::to_string(result.error());
    ASSERT_EQ(result->status, 200) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/octet-stream");
    ASSERT_EQ(result->body.size(), param.signatureSize);
    // RSA bodies verify as they are, while the raw ECDSA halves need DER encoding first.
    const std::string signature = ecdsa ? derFromRawEcdsa(result->body) : result->body;
    EXPECT_TRUE(verifies(server.identity(identity).publicKey(), md, kMessage, signature));
    // The message with an added dot must fail, showing that the check above is not passing for
    // every input.
    EXPECT_FALSE(verifies(server.identity(identity).publicKey(), md, kMessage + ".", signature));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, FakeAuthorityServerAlgorithmTest,
                         ::testing::Values(AlgorithmCase{"rsa-pkcs1", EVP_sha256, 256},
                                           AlgorithmCase{"rsa-sha1", EVP_sha1, 256},
                                           AlgorithmCase{"rsa-sha256", EVP_sha256, 256},
                                           AlgorithmCase{"rsa-sha384", EVP_sha384, 256},
                                           AlgorithmCase{"rsa-sha512", EVP_sha512, 256},
                                           AlgorithmCase{"ecdsa", EVP_sha256, 64}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so hyphens are removed: "rsa-sha256" becomes
                             // "rsasha256".
                             std::string name = info.param.algorithm;
                             std::erase(name, '-');
                             return name;
                         });

TEST_F(FakeAuthorityServerTest, RefusesMalformedRequestsWithAJsonError) {
    const std::string digest = hashOf(EVP_sha256(), kMessage);
    // Each body breaks one rule: the digest case is 31 bytes instead of 32, "AB=C" has padding
    // inside the text, and the last case sends both "digest_value" and "data".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{\"signature_algorithm\":"},
        {"not an object", "[]"},
        {"unknown identity", signBody("rsa-sha256", "nobody", "digest_value", digest)},
        {"empty algorithm", signBody("", kRsaIdentity, "digest_value", digest)},
        {"rsa-pkcs1 with digest_value", signBody("rsa-pkcs1", kRsaIdentity, "digest_value", sha256DigestInfo(kMessage))},
        {"rsa-sha256 with data", signBody("rsa-sha256", kRsaIdentity, "data", digest)},
        {"ecdsa on an RSA key", signBody("ecdsa", kRsaIdentity, "digest_value", digest)},
        {"rsa-sha256 on an EC key", signBody("rsa-sha256", kEcIdentity, "digest_value", digest)},
        {"digest of the wrong length", signBody("rsa-sha256", kRsaIdentity, "digest_value", digest.substr(1))},
        {"bad Base64",
         R"({"signature_algorithm":"rsa-sha256","sign_identity_id":"identity-rsa","digest_value":"AB=C"})"},
        {"both members",
         R"({"signature_algorithm":"ecdsa","sign_identity_id":"identity-ec","digest_value":"AAAA","data":"AAAA"})"},
    };
    for (const auto& [name, body] : cases) {
        SCOPED_TRACE(name);
        auto result = post(body);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 400);
        // Parsing without exceptions gives a discarded value on bad JSON, so a non-JSON error body
        // fails the expectation below instead of aborting the loop.
        const auto error = nlohmann::json::parse(result->body, nullptr, false);
        EXPECT_TRUE(error.is_object() && error.contains("error")) << result->body;
    }
}

TEST_F(FakeAuthorityServerTest, AnswersOnlyAnAcceptedBearerToken) {
    // A second accepted token is added so the cases can show that both stay valid at once.
    server.acceptToken("token-of-the-second-login");
    const std::vector<std::tuple<std::string, httplib::Headers, int>> cases = {
        {"no header", {}, 401},
        {"other token", bearer("someone-else"), 401},
        {"empty token", bearer(""), 401},
        {"other scheme", {{"Authorization", "Basic " + kToken}}, 401},
        {"first token", bearer(kToken), 200},
        {"second token", bearer("token-of-the-second-login"), 200},
    };
    for (const auto& [name, headers, status] : cases) {
        SCOPED_TRACE(name);
        auto result = post(ecdsaBody(), headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, status);
    }
}

TEST_F(FakeAuthorityServerTest, AnswersEachFaultAsSetAndRecoversWhenCleared) {
    struct FaultCase {
        ServerFault fault;
        int status;
        bool signatureInBody;
    };
    // Only CreatedWithBody carries a valid signature; RandomSignature answers 200 with a non-empty
    // body that fails verification.
    for (const auto& [fault, status, signatureInBody] : std::vector<FaultCase>{
             {ServerFault::Unauthorized, 401, false},
             {ServerFault::InternalError, 500, false},
             {ServerFault::CreatedWithBody, 201, true},
             {ServerFault::EmptyBody, 200, false},
             {ServerFault::RandomSignature, 200, false},
         }) {
        SCOPED_TRACE(static_cast<int>(fault));
        server.setFault(fault);
        auto result = post(ecdsaBody());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, status);
        EXPECT_EQ(ecdsaVerifies(result->body), signatureInBody);
        // Of all the faults, only EmptyBody leaves the body empty.
        EXPECT_EQ(result->body.empty(), fault == ServerFault::EmptyBody);

        // After each fault is cleared, the same client must get a valid signature again before the
        // next fault is set.
        server.clearFaults();
        auto healthy = post(ecdsaBody());
        ASSERT_TRUE(healthy);
        EXPECT_EQ(healthy->status, 200);
        EXPECT_TRUE(ecdsaVerifies(healthy->body));
    }
}

TEST_F(FakeAuthorityServerTest, DroppedConnectionGivesTheClientAnErrorAndNoResponse) {
    server.setFault(ServerFault::DropConnection);
    auto dropped = post(ecdsaBody());
    EXPECT_FALSE(dropped);
    EXPECT_NE(dropped.error(), httplib::Error::Success);
    // The server still records the request it dropped, which shows the request arrived before the
    // connection was closed.
    ASSERT_EQ(server.requests().size(), 1u);

    server.clearFaults();
    // The same keep-alive client has to reconnect after the dropped connection for this request to
    // succeed.
    auto next = post(ecdsaBody());
    ASSERT_TRUE(next) << httplib::to_string(next.error());
    EXPECT_EQ(next->status, 200);
}

TEST_F(FakeAuthorityServerTest, SlowAnswerOutlastsAnImpatientClientAndStillSignsForAPatientOne) {
    server.setResponseDelay(std::chrono::seconds(30));
    // A 30 s server delay against a 200 ms read timeout makes this client give up long before the
    // answer.
    client->set_read_timeout(std::chrono::milliseconds(200));
    auto impatient = post(ecdsaBody());
    EXPECT_FALSE(impatient);

    server.setResponseDelay(std::chrono::milliseconds(100));
    // A separate client with httplib's default read timeout, not the 200 ms one, waits out the 100
    // ms delay.
    auto patient = verifyingClient(server)->Post(FakeAuthorityServer::kRawSignaturePath, bearer(kToken), ecdsaBody(),
                                                 "application/json");
    ASSERT_TRUE(patient) << httplib::to_string(patient.error());
    EXPECT_EQ(patient->status, 200);
    EXPECT_TRUE(ecdsaVerifies(patient->body));
}

TEST(FakeAuthorityServerTlsTest, UntrustedCertificateFailsAVerifyingClient) {
    FakeAuthorityServer untrusted(FakeAuthorityServerOptions{.untrustedCertificate = true});
    untrusted.addIdentity(kEcIdentity, SignIdentityKind::Ec);
    untrusted.acceptToken(kToken);

    auto refused = verifyingClient(untrusted)->Post(FakeAuthorityServer::kRawSignaturePath, bearer(kToken),
                                                    ecdsaBody(), "application/json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), httplib::Error::SSLServerVerification);
    // The TLS handshake fails before any HTTP request is read, so nothing is recorded.
    EXPECT_TRUE(untrusted.requests().empty());

    httplib::SSLClient careless("127.0.0.1", untrusted.port());
    // With verification off the same server answers 200, so the refusal above comes from the
    // certificate alone.
    careless.enable_server_certificate_verification(false);
    auto served = careless.Post(FakeAuthorityServer::kRawSignaturePath, bearer(kToken), ecdsaBody(), "application/json");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

TEST_F(FakeAuthorityServerTest, RecordsEveryRequestWithHeadersAndBody) {
    const auto before = std::chrono::system_clock::now();
    ASSERT_TRUE(post(ecdsaBody()));
    // The unknown path still produces a response, and the request is recorded whatever status it
    // gets.
    ASSERT_TRUE(client->Get("/trustedx-resources/nothing-here", bearer(kToken)));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& signing = requests[0];
    EXPECT_EQ(signing.method, "POST");
    EXPECT_EQ(signing.path, FakeAuthorityServer::kRawSignaturePath);
    // Header lookup on the record ignores case: the lowercase name finds the Authorization header
    // that was sent.
    EXPECT_EQ(signing.header("authorization"), "Bearer " + kToken);
    EXPECT_EQ(signing.header("Content-Type"), "application/json");
    // The test expects none of the server library's own REMOTE_ADDR entries among the recorded
    // headers.
    EXPECT_EQ(signing.headerCount("REMOTE_ADDR"), 0u);
    EXPECT_EQ(signing.body, ecdsaBody());
    EXPECT_GE(signing.time, before);
    EXPECT_LE(signing.time, requests[1].time);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/trustedx-resources/nothing-here");
    // Equal client ports show that both requests travelled over the one kept-alive connection.
    EXPECT_EQ(signing.remotePort, requests[1].remotePort) << "the client's connection is kept alive";

    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FakeAuthorityServerTest, EightClientsSigningAtOnceAllVerify) {
    constexpr int kClients = 8;
    constexpr int kSignaturesEach = 5;
    std::atomic<int> verified{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        // Each thread has its own client, so connections are not shared across threads; every
        // thread sends 3 RSA requests (j = 0, 2, 4) and 2 ECDSA requests.
        clients.emplace_back([&] {
            auto own = verifyingClient(server);
            const std::string digest = hashOf(EVP_sha256(), kMessage);
            for (int j = 0; j < kSignaturesEach; ++j) {
                const bool rsa = j % 2 == 0;
                auto result = own->Post(FakeAuthorityServer::kRawSignaturePath, bearer(kToken),
                                        rsa ? signBody("rsa-sha256", kRsaIdentity, "digest_value", digest) : ecdsaBody(),
                                        "application/json");
                // A failed or non-200 request is skipped instead of asserted inside the thread,
                // and the final count catches it.
                if (!result || result->status != 200) continue;
                const bool ok = rsa ? verifies(server.identity(kRsaIdentity).publicKey(), EVP_sha256(), kMessage,
                                               result->body)
                                    : ecdsaVerifies(result->body);
                if (ok) ++verified;
            }
        });
    }
    for (auto& thread : clients) thread.join();
    // 8 clients times 5 signatures gives 40 verified signatures and 40 recorded requests when all
    // went well.
    EXPECT_EQ(verified.load(), kClients * kSignaturesEach);
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kClients * kSignaturesEach));
}

}  // namespace
