/*
 * Tells whether the token plug-in is installed, and turns the registry's entries into token
 * configurations. Additions and removals go through the same TokenRegistry. Each configuration
 * made here carries that registry, so its item changes are written back.
 */
#include "platform/TKTokenDriverConfiguration.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

std::filesystem::path tokenModuleFile() {
    // A non-empty environment value wins; an empty one counts as unset and falls back to the
    // installed path.
    const char* configured = std::getenv("VANTREO_TOKEN_MODULE");
    if (configured != nullptr && *configured != '\0') return configured;
    return VANTREO_INSTALLED_TOKEN_MODULE;
}

}  // namespace

std::map<std::string, TKTokenDriverConfiguration> TKTokenDriverConfiguration::driverConfigurations() {
    std::map<std::string, TKTokenDriverConfiguration> configurations;
    std::error_code error;
    // The error_code overload does not throw, so a missing file or a filesystem error both count
    // as not installed and give an empty map.
    if (!std::filesystem::is_regular_file(tokenModuleFile(), error)) return configurations;
    configurations.emplace(tokenDriverClassID,
                           TKTokenDriverConfiguration(tokenDriverClassID, TokenRegistry::forApplicationGroup()));
    return configurations;
}

std::map<std::string, TKTokenConfiguration> TKTokenDriverConfiguration::tokenConfigurations() const {
    std::map<std::string, TKTokenConfiguration> configurations;
    // insert_or_assign keeps the last entry for an identifier: if the registry reads "a" twice,
    // the map holds the second entry's items.
    for (auto& entry : registry_.read())
        configurations.insert_or_assign(entry.instanceID,
                                        TKTokenConfiguration(entry.instanceID, std::move(entry.keychainItems), registry_));
    return configurations;
}

TKTokenConfiguration TKTokenDriverConfiguration::addTokenConfiguration(const std::string& instanceID) const {
    // The result of add() is not checked here; the empty configuration is returned either way.
    registry_.add(TokenRegistry::Entry{instanceID, {}});
    return TKTokenConfiguration(instanceID, {}, registry_);
}

bool TKTokenDriverConfiguration::removeTokenConfiguration(const std::string& instanceID) const {
    // Matches the identifier exactly. Only whether a list came back matters, so an empty list
    // (nothing was registered under it) still answers true.
    return registry_.remove([&](const std::string& registered) { return registered == instanceID; }).has_value();
}

std::optional<std::vector<std::string>> TKTokenDriverConfiguration::removeTokenConfigurations(
    const std::function<bool(const std::string& instanceID)>& matches) const {
    // Passes the predicate on unchanged; the answer and its ordering come from the registry.
    return registry_.remove(matches);
}
