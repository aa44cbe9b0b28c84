/*
 * Keeps a configuration's items in memory and, when the configuration came from a registry file,
 * writes item changes back to that registry.
 */
#include "platform/TKTokenConfiguration.h"

#include "platform/Console.h"

TKTokenConfiguration::TKTokenConfiguration(std::string instanceID,
                                           std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems,
                                           TokenRegistry registry)
    : instanceID_(std::move(instanceID)), keychainItems_(std::move(keychainItems)), registry_(std::move(registry)) {}

bool TKTokenConfiguration::setKeychainItems(std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems) {
    // The in-memory items change before the registry is written, so after a false answer
    // keychainItems() differs from what the registry holds.
    keychainItems_ = std::move(keychainItems);
    // A registry without a file, such as the constructor's default, stores nothing, so the change
    // succeeds at once.
    if (!registry_.file()) return true;
    switch (registry_.setKeychainItems(instanceID_, keychainItems_)) {
        case TokenRegistry::ItemsChange::stored:
            return true;
        case TokenRegistry::ItemsChange::notRegistered:
            printComplaint("TKTokenConfiguration", "the configuration is no longer registered; its items are not stored");
            return false;
        // Only the notRegistered case prints a complaint here; this case answers false without a
        // message at this level.
        case TokenRegistry::ItemsChange::notWritten:
            return false;
    }
    // Reached only for a value outside the three listed cases.
    return false;
}
