#include "platform/Deployment.h"

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/JsonParsing.h"

#ifndef VANTREO_INSTALLED_DEPLOYMENT
#error "VANTREO_INSTALLED_DEPLOYMENT must name the installed deployment.json"
#endif

namespace {

bool namedByEnvironment() {
    const char* overridden = std::getenv("VANTREO_DEPLOYMENT");
    return overridden != nullptr && overridden[0] != '\0';
}

Deployment sharedFromFile() {
    try {
        return Deployment::fromFile(Deployment::defaultFile());
    } catch (const DeploymentError& error) {
        if (namedByEnvironment())
            throw DeploymentError(std::string(error.what()) + " (named by VANTREO_DEPLOYMENT)", error.file());
        throw DeploymentError(std::string(error.what()) +
                                  " (write it from deployment.example.json beside it, or name another file in VANTREO_DEPLOYMENT)",
                              error.file());
    }
}

}  // namespace

const Deployment& Deployment::shared() {
    // A throw leaves the static unmade, so a later call tries again (and throws again if still wrong).
    static const Deployment deployment = sharedFromFile();
    return deployment;
}

void Deployment::report(const DeploymentError& error) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard lock(mutex);
    if (reported.insert(error.what()).second) std::cerr << error.what() << std::endl;
}

std::filesystem::path Deployment::defaultFile() {
    if (namedByEnvironment()) return std::getenv("VANTREO_DEPLOYMENT");
    return VANTREO_INSTALLED_DEPLOYMENT;
}

Deployment Deployment::fromFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        if (error) throw DeploymentError(name + ": cannot be read (" + error.message() + ")", file);
        throw DeploymentError(name + ": deployment file is missing", file);
    }
    if (std::filesystem::is_directory(file, error)) throw DeploymentError(name + ": is a folder, not a deployment file", file);
    std::string text;
    try {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) throw DeploymentError(name + ": deployment file cannot be read", file);
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad()) throw DeploymentError(name + ": deployment file cannot be read", file);
    } catch (const std::ios_base::failure& error) {  // libstdc++ throws for some read errors
        throw DeploymentError(name + ": deployment file cannot be read (" + error.what() + ")", file);
    }

    const nlohmann::json json = parseJson(text, /*allowExceptions=*/false);
    if (json.is_discarded()) throw DeploymentError(name + ": deployment file is not valid JSON", file);
    if (!json.is_object()) throw DeploymentError(name + ": deployment file is not a JSON object", file);

    Deployment deployment;
    deployment.file_ = file;
    for (const auto& [key, value] : json.items()) {
        // Only text values are kept; any other value reads as missing.
        if (value.is_string()) deployment.values_.emplace(key, value.get<std::string>());
    }
    return deployment;
}

const std::string& Deployment::text(const std::string& key) const {
    const auto found = values_.find(key);
    if (found == values_.end())
        throw DeploymentError(file_.string() + ": key \"" + key +
                              "\" is missing or not text (add it, or name another file in VANTREO_DEPLOYMENT)",
                              file_, key);
    return found->second;
}
