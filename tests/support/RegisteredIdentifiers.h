#pragma once

#include <string>
#include <vector>

#include "platform/TKTokenDriverConfiguration.h"

// The instance identifiers of the token configurations registered with the plug-in.
inline std::vector<std::string> registeredIdentifiers() {
    std::vector<std::string> identifiers;
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    if (drivers.empty()) return identifiers;
    for (const auto& [identifier, configuration] : drivers.begin()->second.tokenConfigurations())
        identifiers.push_back(identifier);
    return identifiers;
}
