#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "identity/TipoCertificado.h"

// One certificate as the application lists and stores it. The store finds records by `id` alone, so the
// record has no equality of its own.
struct Certificado {
    // Derives `nombre` and `dni` from the owner text "<name> - <number>[ - ...]": with no " - " in it,
    // `nombre` stays absent and `dni` is the empty text.
    Certificado(std::string id, std::string propietario, std::string organizacion, std::string cif, bool activo,
                TipoCertificado tipo);

    std::string id;
    std::string propietario;
    std::string organizacion;
    std::optional<std::string> nombre;
    std::optional<std::string> dni;
    std::string cif;
    bool activo;
    TipoCertificado tipo;

    // For log lines: the type name and every field with its value.
    std::string description() const;
};

// JSON form: an object whose members are the field names; "nombre" and "dni" are left out when absent.
// Reading takes `nombre` and `dni` as stored and throws a nlohmann::json exception for a missing or null
// required member, a member of another JSON type or an unknown "tipo".
template <>
struct nlohmann::adl_serializer<Certificado> {
    static void to_json(nlohmann::json& json, const Certificado& certificado);
    static Certificado from_json(const nlohmann::json& json);
};
