#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The account kind of a certificate, told by its identity's labels (not by the kind of the login).
enum class TipoCertificado { ciudadano, profesional };

// "CIUDADANO" or "PROFESIONAL".
std::string rawValue(TipoCertificado tipo);
// Exactly "CIUDADANO" or "PROFESIONAL" (case-sensitive); absent for any other text.
std::optional<TipoCertificado> tipoCertificado(std::string_view rawValue);

// JSON form: the raw value as a string. Reading any other value throws a nlohmann::json exception.
void to_json(nlohmann::json& json, TipoCertificado tipo);
void from_json(const nlohmann::json& json, TipoCertificado& tipo);
