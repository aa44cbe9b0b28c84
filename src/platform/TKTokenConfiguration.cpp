#include "platform/TKTokenConfiguration.h"

#include <iostream>

TKTokenConfiguration::TKTokenConfiguration(std::string instanceID,
                                           std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems,
                                           TokenRegistry registry)
    : instanceID_(std::move(instanceID)), keychainItems_(std::move(keychainItems)), registry_(std::move(registry)) {}

void TKTokenConfiguration::setKeychainItems(std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems) {
    keychainItems_ = std::move(keychainItems);
    if (!registry_.file()) return;
    if (!registry_.setKeychainItems(instanceID_, keychainItems_))
        std::cerr << "TKTokenConfiguration: the configuration is no longer registered; its items are not stored"
                  << std::endl;
}
