#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

class DeploymentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Values that belong to an installation, not to the code: server hosts, client secrets, collector hosts,
// error-tracking addresses, the token store's key and IV. They live in deployment.json, installed with
// the programs; VANTREO_DEPLOYMENT names another file.
class Deployment {
public:
    // Throws DeploymentError naming the file, and VANTREO_DEPLOYMENT, when it is missing or malformed.
    static const Deployment& shared();
    // Says the error on standard error, once per process however often it comes: every reader of a
    // missing deployment meets the same error, and the user needs to read it once.
    static void report(const DeploymentError& error);
    static Deployment fromFile(const std::filesystem::path& file);
    static std::filesystem::path defaultFile();

    // Throws DeploymentError naming the file and the key when the key is missing or not text.
    const std::string& text(const std::string& key) const;
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};
