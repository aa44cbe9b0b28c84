// The fake authority server as a program of its own, for the command-line demonstration:
//   fake_authority_server --identity demo-rsa:rsa --identity demo-ec:ec --token TOKEN --write-dir DIR
// writes into DIR the CA file (ca.pem), each identity's certificate (<id>.pem, <id>.der) and server.json
// (port, base URL, CA file), prints "ready <port>" and serves until SIGTERM or SIGINT.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>

#include <nlohmann/json.hpp>

#include "support/FakeAuthorityServer.h"

namespace {

// The parsed command line. Identities keep the order they were given in, tokens may repeat, and
// writeDir is the only required value.
struct Arguments {
    std::vector<std::pair<std::string, SignIdentityKind>> identities;
    std::vector<std::string> tokens;
    std::filesystem::path writeDir;
};

constexpr const char* kUsage =
    "usage: fake_authority_server --write-dir DIR [--identity ID:rsa|ec]... [--token TOKEN]...\n";

// Identifiers become file names in the output folder.
bool isSafeIdentifier(const std::string& id) {
    // Rejecting an empty id, a leading dot and any slash keeps dir / (id + ".pem") inside the
    // output folder. For example, "../x" and ".." both fail on the dot.
    return !id.empty() && id.front() != '.' && id.find('/') == std::string::npos;
}

std::optional<std::pair<std::string, SignIdentityKind>> parseIdentity(const std::string& text) {
    // The split is at the last colon, so "a:b:rsa" gives id "a:b" and kind "rsa".
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string id = text.substr(0, colon);
    const std::string kind = text.substr(colon + 1);
    if (!isSafeIdentifier(id)) return std::nullopt;
    if (kind == "rsa") return std::make_pair(id, SignIdentityKind::Rsa);
    if (kind == "ec") return std::make_pair(id, SignIdentityKind::Ec);
    return std::nullopt;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Every option takes a value, so an option that ends the line fails the whole parse. A
        // repeated --write-dir keeps the last value.
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (option == "--identity") {
            auto identity = parseIdentity(value);
            if (!identity) return std::nullopt;
            arguments.identities.push_back(std::move(*identity));
        } else if (option == "--token") {
            arguments.tokens.push_back(value);
        } else if (option == "--write-dir") {
            arguments.writeDir = value;
        } else {
            return std::nullopt;
        }
    }
    // Identities and tokens may be empty, but without a folder nothing could be written.
    if (arguments.writeDir.empty()) return std::nullopt;
    return arguments;
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
    // The stream is checked after the write, so a failed open or write throws; main turns that
    // into exit status 1.
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

void writeFiles(const FakeAuthorityServer& server, const Arguments& arguments) {
    const auto& dir = arguments.writeDir;
    std::filesystem::create_directories(dir);
    writeFile(dir / "ca.pem", server.authority().certificatePem());
    for (const auto& [id, kind] : arguments.identities) {
        const auto& identity = server.identity(id);
        writeFile(dir / (id + ".pem"), identity.certificatePem());
        writeFile(dir / (id + ".der"), stringFromData(identity.certificateDer()));
    }
    const nlohmann::json description{{"port", server.port()},
                                     {"base_url", server.baseUrl()},
                                     {"ca_file", std::filesystem::absolute(dir / "ca.pem").string()}};
    writeFile(dir / "server.json", description.dump(2) + "\n");
}

// Blocked before the server starts its threads, so that only the main thread takes the stop signals.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Threads created after this call inherit the mask, so the signals stay pending until the main
    // thread's sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

}  // namespace

int main(int argc, char** argv) {
    const auto arguments = parseArguments(argc, argv);
    if (!arguments) {
        std::cerr << kUsage;
        return 2;
    }
    const sigset_t stopSignals = blockStopSignals();
    try {
        FakeAuthorityServer server;
        for (const auto& [id, kind] : arguments->identities) server.addIdentity(id, kind);
        for (const auto& token : arguments->tokens) server.acceptToken(token);
        writeFiles(server, *arguments);
        // Printed only after every file is written. std::endl flushes, so a parent reading the
        // pipe sees the line at once.
        std::cout << "ready " << server.port() << std::endl;
        int received = 0;
        // Blocks until SIGTERM or SIGINT. Leaving the try block then destroys the server before
        // main returns 0.
        sigwait(&stopSignals, &received);
    } catch (const std::exception& error) {
        // Setup and write failures end with 1, which keeps them apart from usage errors, which end
        // with 2.
        std::cerr << "fake_authority_server: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
