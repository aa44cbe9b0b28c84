/*
 * Builds a fresh set of home, data, config and runtime folders under a temporary directory and an
 * environment map that points HOME and the XDG variables at them. The map also names a generated
 * deployment file that sends all four server domains to one base, and the token module path.
 * environment() hands out a copy for the caller to merge. The other methods name files under these
 * folders and filter the diagnostic log's lines.
 */
#include "ApplicationSandbox.h"

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TestDeployment.h"

ApplicationSandbox::ApplicationSandbox(const std::string& serverBase, const std::filesystem::path& caFile,
                                       const std::filesystem::path& tokenModule) {
    // create_directories succeeds when a folder already exists, so the loop is idempotent.
    for (const auto* name : {"home", "data", "config", "runtime"}) std::filesystem::create_directories(folder_ / name);
    // Qt and the single-instance socket want a runtime folder that only its user can enter.
    chmod((folder_ / "runtime").c_str(), 0700);
    environment_ = {
        {"HOME", (folder_ / "home").string()},
        {"XDG_DATA_HOME", (folder_ / "data").string()},
        {"XDG_CONFIG_HOME", (folder_ / "config").string()},
        {"XDG_RUNTIME_DIR", (folder_ / "runtime").string()},
        {"VANTREO_DEPLOYMENT",
         writeTestDeployment(folder_.path(), {{"desaCiudDomain", serverBase},
                                              {"desaProfDomain", serverBase},
                                              {"prodCiudDomain", serverBase},
                                              {"prodProfDomain", serverBase}})
             .string()},
        {"VANTREO_TOKEN_MODULE", tokenModule.string()},
    };
    // Set only when a CA file is given; otherwise the variable is left out and the system's store
    // applies.
    if (!caFile.empty()) environment_["SSL_CERT_FILE"] = caFile.string();
    // The web engine refuses to start as root with its sandbox on; the shipped program never sets this.
    if (geteuid() == 0) environment_["QTWEBENGINE_DISABLE_SANDBOX"] = "1";
}

// Returns a copy, so a caller can merge other variables into it without changing the sandbox.
std::map<std::string, std::string> ApplicationSandbox::environment() const { return environment_; }

std::filesystem::path ApplicationSandbox::standardDefaultsFile() const {
    return folder_ / "config" / kBundleIdentifier / "Preferences.json";
}

std::filesystem::path ApplicationSandbox::diagnosticFile() const {
    return folder_ / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
}

std::vector<std::string> ApplicationSandbox::diagnosticLinesWith(const std::string& text) const {
    // When the file does not exist yet the stream fails and the result is empty. Any line
    // containing the text anywhere is kept.
    std::ifstream stream(diagnosticFile());
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}
