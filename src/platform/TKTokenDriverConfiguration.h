#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/TKTokenConfiguration.h"
#include "platform/TokenRegistry.h"

// The application's view of its token plug-in: the token configurations registered for it.
class TKTokenDriverConfiguration {
public:
    static constexpr const char* tokenDriverClassID = "com.kalvor.vantreo.TokenExtensionKalvor";

    // One entry, under the driver's class identifier, when the plug-in is installed: its module is at
    // $VANTREO_TOKEN_MODULE, or else at its installed place. Empty otherwise.
    static std::map<std::string, TKTokenDriverConfiguration> driverConfigurations();

    const std::string& classID() const { return classID_; }
    // By instance identifier, read afresh from the registry.
    std::map<std::string, TKTokenConfiguration> tokenConfigurations() const;
    // A configuration with no items. An identifier already registered is replaced by the new, empty one,
    // so that registering an identity again does not repeat its items. An addition that cannot be written
    // shows when the configuration's items are set: that answers false, unless the registry already held the
    // identifier (whose items it then replaces).
    TKTokenConfiguration addTokenConfiguration(const std::string& instanceID) const;
    // Removing an identifier that is not registered does nothing. False when the removal could not be written.
    bool removeTokenConfiguration(const std::string& instanceID) const;
    // Removes at once every configuration whose identifier `matches`, also those whose items cannot be read
    // (which tokenConfigurations() does not list); answers the identifiers removed, in ascending order, or
    // none when the removal could not be written.
    std::optional<std::vector<std::string>> removeTokenConfigurations(
        const std::function<bool(const std::string& instanceID)>& matches) const;
    // Whether a removal could not be written and is still owed (see TokenRegistry).
    bool removalOwed() const { return registry_.removalOwed(); }
    void setRemovalOwed(bool owed) const { registry_.setRemovalOwed(owed); }

private:
    TKTokenDriverConfiguration(std::string classID, TokenRegistry registry)
        : classID_(std::move(classID)), registry_(std::move(registry)) {}

    std::string classID_;
    TokenRegistry registry_;
};
