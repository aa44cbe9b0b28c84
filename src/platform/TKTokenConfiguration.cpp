#include "platform/TKTokenConfiguration.h"

#include <iostream>

TKTokenConfiguration::TKTokenConfiguration(std::string instanceID,
                                           std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems,
                                           TokenRegistry registry)
    : instanceID_(std::move(instanceID)), keychainItems_(std::move(keychainItems)), registry_(std::move(registry)) {}

void TKTokenConfiguration::setKeychainItems(std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems) {
    keychainItems_ = std::move(keychainItems);
    if (!registry_.file()) return;
    bool registered = false;
    registry_.change([&](std::vector<TokenRegistry::Entry>& entries) {
        for (auto& entry : entries)
            if (entry.instanceID == instanceID_) {
                entry.keychainItems = keychainItems_;
                registered = true;
            }
    });
    if (!registered)
        std::cerr << "TKTokenConfiguration: the configuration is no longer registered; its items are not stored"
                  << std::endl;
}
