#pragma once

// What every end-to-end run needs: the fake authority server with one RSA and one EC sign identity, a
// group container of its own in which both are registered as the application registers them (the RSA
// one as a personal identity, the EC one as a professional one), a deployment that points at the fake
// server, and the environment that each client program is started with. Clients get no
// VANTREO_TOKEN_MODULE, as a browser gets none: the module serves the registry from wherever it is loaded.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "platform/Data.h"
#include "support/TextParts.h"
#include "support/ChildProcess.h"
#include "support/FakeAuthorityServer.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace e2e {

using Environment = std::map<std::string, std::string>;

inline constexpr const char* kAccessToken = "e2e-access-token-7c41d09b";
inline constexpr const char* kRsaIdentity = "e2e-rsa-identity";
inline constexpr const char* kEcIdentity = "e2e-ec-identity";

inline std::filesystem::path tokenModule() { return TOKEN_MODULE_PATH; }

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), {});
}

inline void writeFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file, std::ios::binary) << content;
}

// The value of the first "<field>:" line after the heading in pkcs11-tool's object listing; empty when
// there is none.
inline std::string fieldAfter(const std::string& listing, const std::string& heading, const std::string& field) {
    const auto object = listing.find(heading);
    if (object == std::string::npos) return {};
    const auto line = listing.find("\n  " + field + ":", object);
    if (line == std::string::npos) return {};
    const auto start = listing.find_first_not_of(' ', line + field.size() + 4);
    return listing.substr(start, listing.find('\n', start) - start);
}

// Exit codes of runClient beyond a program's own: 124 when it outlived its time limit, 128 + n when
// signal n ended it.
inline constexpr int kTimedOut = 124;

// A program failed the way a user can read: it ended by itself, with an error status.
inline bool failedCleanly(int exitCode) { return exitCode > 0 && exitCode < kTimedOut; }

// Runs a client program to its end with standard error folded into the output and nothing on standard
// input (so that a PIN prompt cannot wait for ever), killed when it outlives `limit`.
inline ChildResult runClient(const std::string& program, const std::vector<std::string>& arguments,
                             const Environment& environment,
                             std::chrono::seconds limit = std::chrono::seconds(120)) {
    std::vector<std::string> command{"--kill-after=5", std::to_string(limit.count()),
                                     "/bin/sh", "-c", "exec \"$@\" 2>&1 </dev/null", "sh", program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild("/usr/bin/timeout", command, environment);
}

inline std::string publicKeyPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> output(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_PUBKEY(output.get(), key);
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(output.get(), &bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

class VirtualCards {
public:
    explicit VirtualCards(FakeAuthorityServerOptions options = {}) : server_(options) {
        server_.acceptToken(kAccessToken);
        for (const auto& name : {"data", "config", "home"}) std::filesystem::create_directories(folder_ / name);
        const nlohmann::json servers{{"desaProfDomain", server_.baseUrl()}, {"desaCiudDomain", server_.baseUrl()}};
        environment_ = {
            {"VANTREO_DEPLOYMENT", writeTestDeployment(folder_.path(), servers).string()},
            {"XDG_DATA_HOME", (folder_ / "data").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"HOME", (folder_ / "home").string()},
            {"SSL_CERT_FILE", server_.caFile().string()},
        };
        addRegisteredIdentity(kRsaIdentity, SignIdentityKind::Rsa, "citizen");
        addRegisteredIdentity(kEcIdentity, SignIdentityKind::Ec, "profesional");
    }

    FakeAuthorityServer& server() { return server_; }
    const Environment& environment() const { return environment_; }
    const TemporaryDirectory& folder() const { return folder_; }
    std::filesystem::path certificateFile(const std::string& id) const { return folder_ / (id + ".pem"); }
    std::filesystem::path publicKeyFile(const std::string& id) const { return folder_ / (id + ".pub.pem"); }

    ChildResult pkcs11Tool(const std::vector<std::string>& arguments,
                           std::chrono::seconds limit = std::chrono::seconds(120)) const {
        std::vector<std::string> withModule{"--module", tokenModule().string()};
        withModule.insert(withModule.end(), arguments.begin(), arguments.end());
        return runClient("pkcs11-tool", withModule, environment_, limit);
    }

    // The slot index whose token carries the identity's certificate; found once by reading each token's
    // certificate back, since slot order is the module's own.
    std::string slotOf(const std::string& id) {
        if (slots_.empty()) findSlots();
        const auto found = slots_.find(id);
        return found == slots_.end() ? std::string("-1") : found->second;
    }

private:
    void addRegisteredIdentity(const std::string& id, SignIdentityKind kind, const std::string& accountKind) {
        const FakeSignIdentity& identity = server_.addIdentity(id, kind);
        writeFile(certificateFile(id), identity.certificatePem());
        writeFile(publicKeyFile(id), publicKeyPem(identity.publicKey()));
        // The application registers only with a plug-in it sees installed.
        Environment application = environment_;
        application["VANTREO_TOKEN_MODULE"] = tokenModule().string();
        const auto registered = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "register_identity",
                                         {kAccessToken, id, accountKind, certificateFile(id).string()},
                                         application);
        if (registered.exitCode != 0) throw std::runtime_error("register_identity failed for " + id);
    }

    void findSlots() {
        for (int index = 0; index < 8; ++index) {
            const std::string slot = std::to_string(index);
            const auto objects = pkcs11Tool({"--slot-index", slot, "--list-objects"});
            const std::string id = fieldAfter(objects.output, "Certificate Object", "ID");
            if (objects.exitCode != 0 || id.empty()) break;
            const auto file = folder_ / ("slot-" + slot + ".der");
            const auto read = pkcs11Tool({"--slot-index", slot, "--read-object", "--type", "cert", "--id", id,
                                          "--output-file", file.string()});
            if (read.exitCode != 0) break;
            const std::string der = readFile(file);
            for (const auto& id : {kRsaIdentity, kEcIdentity})
                if (der == stringFromData(server_.identity(id).certificateDer())) slots_[id] = std::to_string(index);
        }
    }

    FakeAuthorityServer server_;
    TemporaryDirectory folder_;
    Environment environment_;
    std::map<std::string, std::string> slots_;
};

}  // namespace e2e
