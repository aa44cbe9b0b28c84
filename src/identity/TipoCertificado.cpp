/*
 * Converts certificate kinds to and from their upper-case raw texts, for code and for nlohmann
 * JSON.
 */
#include "identity/TipoCertificado.h"

#include <nlohmann/json.hpp>

std::string rawValue(TipoCertificado tipo) {
    // Any value other than profesional, including one out of range, gives CIUDADANO.
    return tipo == TipoCertificado::profesional ? "PROFESIONAL" : "CIUDADANO";
}

std::optional<TipoCertificado> tipoCertificado(std::string_view rawValue) {
    if (rawValue == "CIUDADANO") return TipoCertificado::ciudadano;
    if (rawValue == "PROFESIONAL") return TipoCertificado::profesional;
    return std::nullopt;
}

void to_json(nlohmann::json& json, TipoCertificado tipo) { json = rawValue(tipo); }

void from_json(const nlohmann::json& json, TipoCertificado& tipo) {
    const auto text = json.get<std::string>();
    const auto parsed = tipoCertificado(text);
    if (!parsed) {
        // A non-string value already throws inside get; a string naming no kind throws here,
        // failing the whole enclosing decode.
        throw nlohmann::json::other_error::create(501, "\"" + text + "\" is no TipoCertificado", &json);
    }
    tipo = *parsed;
}
