/*
 * Keeps the two main-screen card choices as booleans in the standard defaults; the static
 * accessors reach the single instance for its key names and its defaults reference.
 */
#include "identity/UserPreferencesManager.h"

UserPreferencesManager::UserPreferencesManager()
    : personalOptionStatusKey("personalOptionStatusKey"),
      professionalKOptionStatusKey("professionalKOptionStatusKey"), defaults(UserDefaults::standard()) {}

UserPreferencesManager& UserPreferencesManager::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static UserPreferencesManager& instance = *new UserPreferencesManager;
    return instance;
}

bool UserPreferencesManager::personalOptionStatus() {
    auto& manager = shared();
    return manager.defaults.boolValue(manager.personalOptionStatusKey).value_or(false);
}

void UserPreferencesManager::setPersonalOptionStatus(bool value) {
    auto& manager = shared();
    // Writes at once; there is no in-memory copy to refresh.
    manager.defaults.set(manager.personalOptionStatusKey, value);
}

bool UserPreferencesManager::professionalStatusOption() {
    auto& manager = shared();
    return manager.defaults.boolValue(manager.professionalKOptionStatusKey).value_or(false);
}

void UserPreferencesManager::setProfessionalStatusOption(bool value) {
    auto& manager = shared();
    manager.defaults.set(manager.professionalKOptionStatusKey, value);
}
