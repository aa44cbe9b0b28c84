#pragma once

#include <string>

#include "platform/UserDefaults.h"

// Which account cards the main screen shows. Both read false until the user chooses.
class UserPreferencesManager {
public:
    static bool personalOptionStatus();
    static void setPersonalOptionStatus(bool value);
    static bool professionalStatusOption();
    static void setProfessionalStatusOption(bool value);

    UserPreferencesManager(const UserPreferencesManager&) = delete;
    UserPreferencesManager& operator=(const UserPreferencesManager&) = delete;

private:
    UserPreferencesManager();
    static UserPreferencesManager& shared();

    const std::string personalOptionStatusKey;
    // The stored key carries an extra "K"; installed preferences are kept under it.
    const std::string professionalKOptionStatusKey;
    UserDefaults& defaults;
};
