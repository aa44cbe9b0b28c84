/*
 * Builds the certificate record, derives the holder's name and number from the owner text, renders
 * the record as a log line, and converts it to and from JSON. The constructor's derivation runs on
 * every construction. Reading from JSON then replaces `nombre` and `dni` with the stored members,
 * so a stored record keeps exactly what was written, even when the owner text would split
 * differently.
 */
#include "identity/Certificado.h"

#include <vector>

#include "identity/QuotedText.h"

namespace {

constexpr std::string_view ownerSeparator = " - ";

// Splits on every " - ". For example, "ANA PEREZ - 12345678Z - X" gives ["ANA PEREZ", "12345678Z",
// "X"]. Text without the separator, including the empty text, gives one piece holding the whole
// text.
std::vector<std::string> ownerPieces(const std::string& propietario) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t found; (found = propietario.find(ownerSeparator, start)) != std::string::npos;) {
        pieces.push_back(propietario.substr(start, found - start));
        // The search resumes after the separator, so consecutive separators yield an empty piece
        // between them.
        start = found + ownerSeparator.size();
    }
    // The tail after the last separator is always added, so the result never has fewer than one
    // piece.
    pieces.push_back(propietario.substr(start));
    return pieces;
}

// An absent value prints as nil, so a log line tells an absent field apart from an empty one,
// which prints quoted.
std::string optionalText(const std::optional<std::string>& text) { return text ? quotedText(*text) : "nil"; }

// Absent for a missing or null member; any other type than a string throws.
std::optional<std::string> optionalMember(const nlohmann::json& json, const char* name) {
    const auto member = json.find(name);
    // A null member reads the same as a missing one, so a record stored with "dni": null loads
    // with `dni` absent.
    if (member == json.end() || member->is_null()) return std::nullopt;
    return member->get<std::string>();
}

}  // namespace

Certificado::Certificado(std::string id, std::string propietario, std::string organizacion, std::string cif,
                         bool activo, TipoCertificado tipo)
    : id(std::move(id)), propietario(std::move(propietario)), organizacion(std::move(organizacion)),
      cif(std::move(cif)), activo(activo), tipo(tipo) {
    const auto pieces = ownerPieces(this->propietario);
    // Only the first two pieces are used; a third piece and anything after it are dropped.
    if (pieces.size() >= 2) {
        nombre = pieces[0];
        dni = pieces[1];
    } else {
        // With one piece, `dni` is set to the empty text rather than left absent, so to_json
        // writes "dni": "" for such a record.
        dni = std::string();
    }
}

std::string Certificado::description() const {
    return "Certificado(id: " + quotedText(id) + ", propietario: " + quotedText(propietario) +
           ", organizacion: " + quotedText(organizacion) + ", nombre: " + optionalText(nombre) +
           ", dni: " + optionalText(dni) + ", cif: " + quotedText(cif) + ", activo: " + (activo ? "true" : "false") +
           ", tipo: " + rawValue(tipo) + ")";
}

// Starting from an empty object replaces whatever the target held before.
void nlohmann::adl_serializer<Certificado>::to_json(nlohmann::json& json, const Certificado& certificado) {
    json = nlohmann::json::object();
    json["id"] = certificado.id;
    json["propietario"] = certificado.propietario;
    json["organizacion"] = certificado.organizacion;
    if (certificado.nombre) json["nombre"] = *certificado.nombre;
    if (certificado.dni) json["dni"] = *certificado.dni;
    json["cif"] = certificado.cif;
    json["activo"] = certificado.activo;
    // Written through TipoCertificado's own JSON conversion.
    json["tipo"] = certificado.tipo;
}

Certificado nlohmann::adl_serializer<Certificado>::from_json(const nlohmann::json& json) {
    Certificado certificado(json.at("id").get<std::string>(), json.at("propietario").get<std::string>(),
                            json.at("organizacion").get<std::string>(), json.at("cif").get<std::string>(),
                            json.at("activo").get<bool>(), json.at("tipo").get<TipoCertificado>());
    // These overwrite the values the constructor derived from "propietario".
    certificado.nombre = optionalMember(json, "nombre");
    certificado.dni = optionalMember(json, "dni");
    return certificado;
}
