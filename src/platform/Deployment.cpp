#include "platform/Deployment.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#ifndef VANTREO_INSTALLED_DEPLOYMENT
#error "VANTREO_INSTALLED_DEPLOYMENT must name the installed deployment.json"
#endif

const Deployment& Deployment::shared() {
    // A throw leaves the static unmade, so a later call tries again (and throws again if still wrong).
    static const Deployment deployment = fromFile(defaultFile());
    return deployment;
}

std::filesystem::path Deployment::defaultFile() {
    const char* overridden = std::getenv("VANTREO_DEPLOYMENT");
    if (overridden != nullptr && overridden[0] != '\0') return overridden;
    return VANTREO_INSTALLED_DEPLOYMENT;
}

Deployment Deployment::fromFile(const std::filesystem::path& file) {
    const std::string name = file.string();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        if (error) throw DeploymentError(name + ": cannot be read (" + error.message() + ")");
        throw DeploymentError(name + ": deployment file is missing");
    }
    if (std::filesystem::is_directory(file, error)) throw DeploymentError(name + ": is a folder, not a deployment file");
    std::string text;
    try {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) throw DeploymentError(name + ": deployment file cannot be read");
        text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
        if (stream.bad()) throw DeploymentError(name + ": deployment file cannot be read");
    } catch (const std::ios_base::failure& error) {  // libstdc++ throws for some read errors
        throw DeploymentError(name + ": deployment file cannot be read (" + error.what() + ")");
    }

    const nlohmann::json json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) throw DeploymentError(name + ": deployment file is not valid JSON");
    if (!json.is_object()) throw DeploymentError(name + ": deployment file is not a JSON object");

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
        throw DeploymentError(file_.string() + ": key \"" + key + "\" is missing or not text");
    return found->second;
}
