#pragma once

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

// Says in English what is wrong; the file and the key let a screen say it in the user's language.
class DeploymentError : public std::runtime_error {
public:
    DeploymentError(const std::string& message, std::filesystem::path file, std::string key = {})
        : std::runtime_error(message), file_(std::move(file)), key_(std::move(key)) {}

    const std::filesystem::path& file() const { return file_; }
    // The missing key; empty when the file itself is missing or unusable.
    const std::string& key() const { return key_; }

private:
    std::filesystem::path file_;
    std::string key_;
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
