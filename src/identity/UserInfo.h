#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

// The linked user: name and identity number as the server's user answer gave them at the first login.
struct UserInfo {
    std::string nombre;
    std::string dniCif;

    // For log lines: the type name and both fields with their values.
    std::string description() const;
};

// JSON form: {"nombre": ..., "dniCif": ...}, both strings and both required; reading anything else throws a
// nlohmann::json exception.
void to_json(nlohmann::json& json, const UserInfo& userInfo);
void from_json(const nlohmann::json& json, UserInfo& userInfo);
