#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/TokenRegistry.h"

class TKTokenKeychainItem;

// One registered token: its instance identifier and the items it offers. A configuration that came from
// the registry writes a change of its items back to it.
class TKTokenConfiguration {
public:
    TKTokenConfiguration(std::string instanceID, std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems,
                         TokenRegistry registry = TokenRegistry(std::nullopt));

    const std::string& instanceID() const { return instanceID_; }
    const std::vector<std::shared_ptr<TKTokenKeychainItem>>& keychainItems() const { return keychainItems_; }
    // Replaces the items of this configuration in the registry too, unless it was removed from there
    // meanwhile: a removed configuration is not brought back. False when the registry does not hold the
    // items afterwards (removed, or not written); both are reported.
    bool setKeychainItems(std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems);

private:
    std::string instanceID_;
    std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems_;
    TokenRegistry registry_;
};
