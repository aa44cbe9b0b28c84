// A login of each account kind played against fake authority servers by the application's own services
// (in a child program with its own data folders), then the registered identities used through the token
// plug-in by OpenSC's pkcs11-tool and checked by OpenSSL; then the two ways a session ends.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>

#include "support/TextParts.h"
#include "support/ChildProcess.h"
#include "support/FakeAuthorityServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

// The text written to document.txt, signed on the virtual card by pkcs11-tool, and then checked
// against the same file by openssl.
constexpr const char* kDocument = "Contrato firmado con la identidad descargada en el inicio de sesión.\n";
// The owner name given to the sign identity that each fake server creates in SetUp.
constexpr const char* kOwner = "CN=ANA PEREZ GARCIA - 12345678Z";

// Reads the whole file as bytes. A file that cannot be opened reads as an empty string, so a later
// comparison fails instead of throwing.
std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

// The stream is a temporary, so the file is flushed and closed at the end of the statement. Any
// existing content is replaced, and a child started afterwards sees the whole file.
void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// Writes the key as a PEM public key into a memory BIO and copies its bytes into the string before
// the unique_ptr frees the BIO. The result is the file that `openssl dgst -verify` reads.
std::string publicKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(output.get(), key);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(output.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

// One account kind: its server, its one sign identity and how that identity signs.
struct Account {
    // Passed to the scenario program as its second argument. It also picks the server in serverOf
    // and ends each registered entry.
    std::string kind;
    // The identity's name on the server. It also names the saved public key file, and its hex form
    // is the PKCS#11 object id that pkcs11-tool looks for.
    std::string identity;
    SignIdentityKind keyKind;
    // Given to the server through setIdentityLabels after the identity is added.
    std::vector<std::string> labels;
    // A pkcs11-tool `-m` mechanism name. It must suit the key kind and hash with SHA-256, because
    // openssl verifies with `-sha256`.
    std::string mechanism;
};

// The citizen account signs with RSA PKCS#1 v1.5 over SHA-256, and the professional account signs
// with ECDSA over SHA-256. Both are checked by the same openssl command.
const Account kCitizen{"citizen", "citizen-rsa", SignIdentityKind::Rsa, {"kalvor-forlu"}, "SHA256-RSA-PKCS"};
const Account kProfesional{"profesional", "pro-ec", SignIdentityKind::Ec, {"CIF:B12345678"}, "ECDSA-SHA256"};

// gtest builds a new fixture for each test, so each test starts with an empty temporary folder and
// two newly started fake servers.
class LoginEndToEndTest : public testing::Test {
protected:
    // Both servers get the same OAuth client. Each gets its account's identity, and its public key
    // is saved for openssl. The two servers' CA files are joined into one bundle so that a child
    // can reach either loopback server over HTTPS.
    void SetUp() override {
        for (auto* server : {&citizen, &profesional}) server->setOAuthClient("corvale", "desa_secret_01");
        addIdentity(citizen, kCitizen);
        addIdentity(profesional, kProfesional);
        writeFile(folder / "ca-bundle.pem", readFile(citizen.caFile()) + readFile(profesional.caFile()));
        // The data, config and home folders must exist before a child uses them as XDG_DATA_HOME,
        // XDG_CONFIG_HOME and HOME.
        for (const auto* name : {"data", "config", "home"}) std::filesystem::create_directories(folder / name);
        // Every child gets this environment: the scenario program and the client tools alike. They
        // therefore share the same deployment file, which points both domain settings at the fake
        // servers, and the same data folders and CA bundle.
        environment = {
            {"VANTREO_DEPLOYMENT", writeTestDeployment(folder.path(), {{"desaCiudDomain", citizen.baseUrl()},
                                                                      {"desaProfDomain", profesional.baseUrl()}})
                                       .string()},
            {"VANTREO_TOKEN_MODULE", TOKEN_MODULE_PATH},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"HOME", (folder / "home").string()},
            {"SSL_CERT_FILE", (folder / "ca-bundle.pem").string()},
        };
    }

    // Any kind other than "citizen" maps to the professional server.
    FakeAuthorityServer& serverOf(const Account& account) { return account.kind == "citizen" ? citizen : profesional; }

    // Adds the identity with kOwner as its owner and then sets its labels. The public key is saved
    // as "<identity>.pub.pem" for expectSignatureVerifies.
    void addIdentity(FakeAuthorityServer& server, const Account& account) {
        const auto& identity = server.addIdentity(account.identity, account.keyKind, {kOwner});
        server.setIdentityLabels(account.identity, account.labels);
        writeFile(folder / (account.identity + ".pub.pem"), publicKeyPem(identity.publicKey()));
    }

    // The application's part, in a process of its own; answers its summary.
    nlohmann::json play(const std::string& scenario, const Account& account) {
        // Arguments are the scenario name, the account kind and the DNI of the fake server's user.
        const auto run = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "session_scenario",
                                  {scenario, account.kind, serverOf(account).user().dni}, environment);
        // The last "RESULT " marker is used, so earlier output that happens to contain it is
        // skipped. The JSON starts 7 characters later, right after the marker and its space.
        const auto at = run.output.rfind("RESULT ");
        // A nonzero exit is reported with the whole output, but parsing still goes on so that the
        // result checks can report too.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // Without a marker the answer is an empty object, and every later member check fails
        // instead of crashing.
        if (at == std::string::npos) return nlohmann::json::object();
        // Parsing without exceptions turns broken JSON into a discarded value, which fails the
        // callers' comparisons.
        return nlohmann::json::parse(run.output.substr(at + 7), nullptr, false);
    }

    // A client program with standard error folded into its output and nothing on standard input.
    ChildResult client(const std::string& program, const std::vector<std::string>& arguments) {
        // timeout sends TERM after 120 seconds and KILL 5 seconds after that. In `sh -c`, "sh"
        // becomes `$0`, so `"$@"` is the program followed by its arguments. exec keeps the timeout
        // aimed at the program itself. `2>&1` folds errors into the checked output, and
        // `</dev/null` means the tool can never wait on input.
        std::vector<std::string> command{"--kill-after=5", "120", "/bin/sh", "-c", "exec \"$@\" 2>&1 </dev/null", "sh",
                                         program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runChild("/usr/bin/timeout", command, environment);
    }

    ChildResult pkcs11Tool(std::vector<std::string> arguments) {
        // The plug-in is loaded by path, ahead of the caller's arguments.
        arguments.insert(arguments.begin(), {"--module", TOKEN_MODULE_PATH});
        return client("pkcs11-tool", arguments);
    }

    // Exactly one virtual card, holding the account's certificate and a key that signs, both under the
    // sign identity's id.
    void expectOnlyCardOf(const Account& account) {
        // One "token label" line means exactly one slot holds a token. That holds even after an
        // earlier login in the same data folders.
        const auto slots = pkcs11Tool({"--list-slots"});
        ASSERT_EQ(slots.exitCode, 0) << slots.output;
        EXPECT_EQ(occurrences(slots.output, "token label"), 1u) << slots.output;
        const auto objects = pkcs11Tool({"-O"});
        ASSERT_EQ(objects.exitCode, 0) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Certificate Object"), 1u) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Private Key Object"), 1u) << objects.output;
        // The padding matches pkcs11-tool's column layout. Three objects carry the identity's id,
        // and the two counts above show that one of them is the certificate and one the private
        // key.
        EXPECT_EQ(occurrences(objects.output, "ID:         " + hex(account.identity)), 3u) << objects.output;
        // Slot index 0 is the single card counted above. The certificate read from it must equal,
        // byte for byte, the DER that the server issued for the identity.
        const auto certificate = folder / "card.der";
        const auto read = pkcs11Tool({"--slot-index", "0", "--read-object", "--type", "cert", "--id",
                                      hex(account.identity), "--output-file", certificate.string()});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        EXPECT_EQ(readFile(certificate), stringFromData(serverOf(account).identity(account.identity).certificateDer()));
    }

    void expectSignatureVerifies(const Account& account) {
        const auto input = folder / "document.txt";
        const auto signature = folder / "document.sig";
        writeFile(input, kDocument);
        // `--signature-format openssl` makes pkcs11-tool write ECDSA signatures in the DER form
        // that `openssl dgst` expects. RSA signatures are the same in either format.
        const auto signed_ = pkcs11Tool({"--slot-index", "0", "--sign", "-m", account.mechanism, "--signature-format",
                                         "openssl", "--input-file", input.string(), "--output-file", signature.string()});
        ASSERT_EQ(signed_.exitCode, 0) << signed_.output;
        const auto verified = client("openssl", {"dgst", "-sha256", "-verify", (folder / (account.identity + ".pub.pem")).string(),
                                                 "-signature", signature.string(), input.string()});
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        // The exit code and the "Verified OK" text are both checked.
        EXPECT_NE(verified.output.find("Verified OK"), std::string::npos) << verified.output;
    }

    // Walks every recorded request in order and keeps the Authorization header of the last raw
    // signature request. The answer is empty if the plug-in never asked the server to sign.
    std::string lastSignatureAuthorization(const Account& account) {
        std::string authorization;
        for (const auto& request : serverOf(account).requests())
            if (request.path == FakeAuthorityServer::kRawSignaturePath) authorization = request.header("Authorization");
        return authorization;
    }

    // After either ending: no card, no token, the expiry a minute before the end, the user told once.
    void expectSessionEnded(const nlohmann::json& result) {
        EXPECT_EQ(result["sesionHttpExpirada"], true) << result;
        EXPECT_EQ(result["timerRunning"], false) << result;
        EXPECT_EQ(result["token"], "") << result;
        EXPECT_EQ(result["registered"], nlohmann::json::array()) << result;
        // The stored expiry must be exactly one minute before the reported time. For example, a
        // nowMs of 1000000 requires an expiryMs of 940000.
        EXPECT_EQ(result["expiryMs"], result["nowMs"].get<long long>() - 60000) << result;
        EXPECT_EQ(result["notifications"], 1) << result;
        EXPECT_EQ(result["posted"], 1) << result;
        EXPECT_EQ(result["records"], 1) << "the certificate list stays for the main screen";
        // The ended session must also have removed the virtual card that the plug-in shows to
        // pkcs11-tool.
        const auto slots = pkcs11Tool({"--list-slots"});
        EXPECT_EQ(occurrences(slots.output, "token label"), 0u) << slots.output;
    }

    // Members are destroyed in reverse order, so both servers stop before the temporary folder
    // goes.
    TemporaryDirectory folder;
    FakeAuthorityServer citizen;
    FakeAuthorityServer profesional;
    std::map<std::string, std::string> environment;
};

// Both accounts run in the same fixture and data folders. The second login must therefore leave
// only its own download, registration and card, not the first account's.
TEST_F(LoginEndToEndTest, EachAccountKindsLoginRegistersItsIdentityAndItSignsThroughThePlugIn) {
    for (const auto* account : {&kCitizen, &kProfesional}) {
        SCOPED_TRACE(account->kind);
        const auto result = play("login", *account);

        EXPECT_EQ(result["downloaded"], nlohmann::json::array({account->identity})) << result;
        ASSERT_EQ(result["registered"].size(), 1u) << result;
        const std::string token = result["token"];
        // A registration is "token|identity|kind", for example "<token>|citizen-rsa|citizen".
        EXPECT_EQ(result["registered"][0], token + "|" + account->identity + "|" + account->kind);
        EXPECT_EQ(token, serverOf(*account).issuedTokens().back());
        expectOnlyCardOf(*account);
        expectSignatureVerifies(*account);
        // The plug-in's signature request must carry the token from this login as a bearer token.
        EXPECT_EQ(lastSignatureAuthorization(*account), "Bearer " + token);
    }
}

TEST_F(LoginEndToEndTest, ALoginThatTheServerAnswersWithoutItsPageCompletes) {
    // The server answers the login without serving its page. The loop below proves the login path
    // was never requested, yet the login still downloads and stores the token.
    citizen.setSessionStillValid(true);
    const auto result = play("login", kCitizen);

    EXPECT_EQ(result["downloaded"], nlohmann::json::array({kCitizen.identity})) << result;
    EXPECT_EQ(result["token"], citizen.issuedTokens().back()) << result;
    for (const auto& request : citizen.requests()) EXPECT_NE(request.path, FakeAuthorityServer::kLoginPath);
}

TEST_F(LoginEndToEndTest, SilentRefreshStoresANewTokenThatTheNextSignatureCarries) {
    const auto result = play("refresh", kCitizen);

    const auto issued = citizen.issuedTokens();
    // The refresh scenario logs in first, so the server has issued exactly two tokens.
    ASSERT_EQ(issued.size(), 2u) << "the login's token and the refresh's";
    EXPECT_EQ(result["token"], issued.back()) << result;
    EXPECT_EQ(result["sesionHttpExpirada"], false) << result;
    // The registration keeps the first token, while the signature request below carries the
    // second. The plug-in therefore signs with the newest stored token, not the registered one.
    EXPECT_EQ(result["registered"][0], issued.front() + "|" + kCitizen.identity + "|citizen")
        << "registrations keep the token of the login that made them";
    expectSignatureVerifies(kCitizen);
    EXPECT_EQ(lastSignatureAuthorization(kCitizen), "Bearer " + issued.back());
}

TEST_F(LoginEndToEndTest, AnHourWithoutTheMainScreenEndsTheSession) {
    const auto result = play("idle", kProfesional);
    // Twelve issued tokens are the login plus the eleven refreshes that run before the idle hour
    // ends the session.
    EXPECT_EQ(profesional.issuedTokens().size(), 12u) << "the login and eleven silent refreshes";
    expectSessionEnded(result);
}

TEST_F(LoginEndToEndTest, RefreshThatLandsOnTheLoginPageEndsTheSession) {
    // The refresh lands on the login page, so no second token is issued. That alone must end the
    // session.
    citizen.setSessionExpired(true);
    const auto result = play("expire", kCitizen);
    EXPECT_EQ(citizen.issuedTokens().size(), 1u);
    expectSessionEnded(result);
}

}  // namespace
