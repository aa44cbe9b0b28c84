#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/TemporaryDirectory.h"

// What one run of the application reads, fresh for every run: home, data, configuration and runtime
// folders of its own, a deployment whose servers (both account kinds, both server sets) are at
// `serverBase`, the token plug-in at `tokenModule` and the authority's CA in `caFile` (the system's store
// when empty).
class ApplicationSandbox {
public:
    static constexpr const char* kBundleIdentifier = "com.kalvor.vantreo";

    ApplicationSandbox(const std::string& serverBase, const std::filesystem::path& caFile,
                       const std::filesystem::path& tokenModule);

    std::map<std::string, std::string> environment() const;
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The application's own defaults (its standard suite).
    std::filesystem::path standardDefaultsFile() const;
    std::filesystem::path diagnosticFile() const;
    std::vector<std::string> diagnosticLinesWith(const std::string& text) const;

private:
    TemporaryDirectory folder_;
    std::map<std::string, std::string> environment_;
};
