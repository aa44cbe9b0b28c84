#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "identity/ScriptedHttpsServer.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

// What the identity services read once per process, set before their first use and kept for the whole
// test program: data and configuration folders of their own, a deployment whose citizen and professional
// servers are two folders of one scripted HTTPS server, a token plug-in that counts as installed (so the
// registry has its driver configuration) and a main run loop whose clock moves only by hand.
class IdentityTestEnvironment {
public:
    static IdentityTestEnvironment& shared() {
        // Outlives every test and the threads that log to its folder; only the folder goes at exit.
        static auto* instance = new IdentityTestEnvironment;
        static const bool cleanup = std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(instance->folder(), ignored);
        }) == 0;
        static_cast<void>(cleanup);
        return *instance;
    }

    ScriptedHttpsServer& server() { return server_; }
    ManualRunLoop& runLoop() { return runLoop_; }
    std::string citizenBase() const { return server_.baseUrl() + "ciud/"; }
    std::string profesionalBase() const { return server_.baseUrl() + "prof/"; }
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    IdentityTestEnvironment() {
        for (const auto* name : {"data", "config"}) std::filesystem::create_directories(folder_ / name);
        std::ofstream(folder_ / "TokenExtensionKalvor.so") << "stand-in module";
        environment_.set("XDG_DATA_HOME", (folder_ / "data").string());
        environment_.set("XDG_CONFIG_HOME", (folder_ / "config").string());
        environment_.set("SSL_CERT_FILE", server_.authority().writeCertificateFile(folder_ / "ca.pem").string());
        environment_.set("VANTREO_TOKEN_MODULE", (folder_ / "TokenExtensionKalvor.so").string());
        environment_.set("VANTREO_DEPLOYMENT",
                         writeTestDeployment(folder_.path(), {{"desaCiudDomain", citizenBase()},
                                                              {"desaProfDomain", profesionalBase()}})
                             .string());
        RunLoop::setMain(&runLoop_);
    }

    TemporaryDirectory folder_;
    ScriptedHttpsServer server_;
    ScopedEnvironment environment_;
    ManualRunLoop runLoop_;
};
