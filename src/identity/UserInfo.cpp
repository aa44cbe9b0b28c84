/*
 * Writes and reads the linked user as a two-field JSON object and renders it for log lines.
 */
#include "identity/UserInfo.h"

#include <nlohmann/json.hpp>

#include "identity/QuotedText.h"

std::string UserInfo::description() const {
    return "UserInfo(nombre: " + quotedText(nombre) + ", dniCif: " + quotedText(dniCif) + ")";
}

void to_json(nlohmann::json& json, const UserInfo& userInfo) {
    json = {{"nombre", userInfo.nombre}, {"dniCif", userInfo.dniCif}};
}

void from_json(const nlohmann::json& json, UserInfo& userInfo) {
    // at throws on a missing key, and get throws on a non-string value.
    userInfo.nombre = json.at("nombre").get<std::string>();
    userInfo.dniCif = json.at("dniCif").get<std::string>();
}
