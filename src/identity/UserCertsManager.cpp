/*
 * Stores the certificate list and the user information as JSON data in the standard defaults, and
 * the credential expiry as a date, each under its own key. Every list operation decodes the whole
 * stored list, changes that copy and encodes all of it back, so nothing is cached between calls. A
 * stored list that cannot be decoded reads as empty, and the next write replaces it. Encode and
 * decode errors are logged and swallowed; when encoding fails, the write after it does not happen.
 */
#include "identity/UserCertsManager.h"

#include <algorithm>
#include <exception>

#include "core/AppLogger.h"
#include "platform/DateFormatter.h"
#include "platform/JsonParsing.h"
#include "platform/RunLoop.h"

namespace {

// Linear search; when ids repeat, the first match wins.
std::vector<Certificado>::iterator findById(std::vector<Certificado>& certificados, const std::string& id) {
    return std::find_if(certificados.begin(), certificados.end(),
                        [&](const Certificado& certificado) { return certificado.id == id; });
}

}  // namespace

UserCertsManager& UserCertsManager::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static UserCertsManager& instance = *new UserCertsManager;
    return instance;
}

// These texts are the stored key names; changing one leaves data already written under the old
// name unread.
UserCertsManager::UserCertsManager()
    : certificatesStorageKey("CertificatesKey"), credentialsExpirationDateKey("CredentialesExpirationDateKey"),
      userInfoKey("USER_INFO_KEY") {}

std::vector<Certificado> UserCertsManager::getCurrentCertificates() {
    // Absent data means nothing was saved or it was removed; either way the list is empty.
    const auto data = UserDefaults::standard().data(certificatesStorageKey);
    if (!data) return {};
    try {
        // A stored value that is not a JSON array of valid certificates throws and ends as the
        // empty list below, so the next save overwrites it.
        return parseJson(*data).get<std::vector<Certificado>>();
    } catch (const std::exception& error) {
        logMessage("Error decoding certificates: " + std::string(error.what()), __FILE__, __LINE__,
                   "getCurrentCertificates()");
        return {};
    }
}

void UserCertsManager::saveCertificates(const std::vector<Certificado>& certificados) {
    std::string text;
    try {
        // Encoding comes before the write, so a failed encode leaves the stored list as it was.
        text = nlohmann::json(certificados).dump();
    } catch (const std::exception& error) {
        logMessage("Error saving certificates: " + std::string(error.what()), __FILE__, __LINE__,
                   "saveCertificates(_:)");
        return;
    }
    UserDefaults::standard().set(certificatesStorageKey, dataFromString(text));
}

// Decodes the whole stored list for each check.
bool UserCertsManager::exists(const std::string& id) { return getCertificateById(id).has_value(); }

std::optional<Certificado> UserCertsManager::getCertificateById(const std::string& id) {
    auto certificados = getCurrentCertificates();
    const auto found = findById(certificados, id);
    if (found == certificados.end()) return std::nullopt;
    return *found;
}

void UserCertsManager::addOrReplaceCertificate(const Certificado& certificado) {
    auto certificados = getCurrentCertificates();
    const auto found = findById(certificados, certificado.id);
    if (found != certificados.end()) {
        *found = certificado;
        // The log line shows the incoming record, not the one it replaced.
        logMessage("Reemplazar certificado: " + certificado.description(), __FILE__, __LINE__,
                   "addOrReplaceCertificate(_:)");
    } else {
        // A new id goes at the end, so the stored order is kept.
        certificados.push_back(certificado);
        logMessage("Guardar certificado: " + certificado.description(), __FILE__, __LINE__,
                   "addOrReplaceCertificate(_:)");
    }
    saveCertificates(certificados);
}

void UserCertsManager::addOrReplaceCertificateRetainingState(const Certificado& certificado) {
    auto certificados = getCurrentCertificates();
    const auto found = findById(certificados, certificado.id);
    if (found != certificados.end()) {
        // The stored enabled state survives the replacement: a stored activo of true and an
        // incoming false leave true.
        const bool activo = found->activo;
        *found = certificado;
        found->activo = activo;
        logMessage("Reemplazar certificado manteniendo estado: " + certificado.id, __FILE__, __LINE__,
                   "addOrReplaceCertificateRetainingState(_:)");
    } else {
        certificados.push_back(certificado);
        logMessage("Guardar certificado: " + certificado.id, __FILE__, __LINE__,
                   "addOrReplaceCertificateRetainingState(_:)");
    }
    saveCertificates(certificados);
}

std::vector<Certificado> UserCertsManager::getAllCertificates() { return getCurrentCertificates(); }

std::vector<Certificado> UserCertsManager::certificatesOfKind(TipoCertificado tipo) {
    auto certificados = getCurrentCertificates();
    // Filters a fresh decode, so the stored order is kept.
    std::erase_if(certificados, [&](const Certificado& certificado) { return certificado.tipo != tipo; });
    return certificados;
}

std::vector<Certificado> UserCertsManager::getProfessionalCertificates() {
    return certificatesOfKind(TipoCertificado::profesional);
}

std::vector<Certificado> UserCertsManager::getPersonallCertificates() {
    return certificatesOfKind(TipoCertificado::ciudadano);
}

void UserCertsManager::keepOnly(TipoCertificado tipo) {
    const auto kept = certificatesOfKind(tipo);
    auto& defaults = UserDefaults::standard();
    // The removals come before the save, so if encoding the kept records fails, both the list and
    // the expiry end up gone.
    defaults.removeObject(certificatesStorageKey);
    // With the expiry gone, credentialsExpired reads true afterwards.
    defaults.removeObject(credentialsExpirationDateKey);
    saveCertificates(kept);
}

void UserCertsManager::removePersonalCertificates() {
    logMessage("", __FILE__, __LINE__, "removePersonalCertificates()");
    keepOnly(TipoCertificado::profesional);
}

void UserCertsManager::removeProfesionalCertificates() {
    logMessage("", __FILE__, __LINE__, "removeProfesionalCertificates()");
    keepOnly(TipoCertificado::ciudadano);
}

void UserCertsManager::removeAllCertificates() {
    logMessage("", __FILE__, __LINE__, "removeAllCertificates()");
    auto& defaults = UserDefaults::standard();
    defaults.removeObject(certificatesStorageKey);
    defaults.removeObject(credentialsExpirationDateKey);
}

// The last professional record with a DNI wins: with records of no DNI, "X" and "Y" in that order,
// the result is "Y"; with none, the result is empty.
std::string UserCertsManager::getUserDniFromProfesionalCertificates() {
    std::string dni;
    for (const auto& certificado : getProfessionalCertificates()) {
        if (certificado.dni) dni = *certificado.dni;
    }
    return dni;
}

void UserCertsManager::disableAllCertificates() {
    // Iterates one decoded snapshot and writes each record back through addOrReplaceCertificate,
    // so the stored list is decoded and saved again for every record.
    for (auto certificado : getAllCertificates()) {
        logMessage("ID: " + certificado.id, __FILE__, __LINE__, "disableAllCertificates()");
        logMessage("Propietario: " + certificado.propietario, __FILE__, __LINE__, "disableAllCertificates()");
        logMessage(std::string("Activo: ") + (certificado.activo ? "true" : "false"), __FILE__, __LINE__,
                   "disableAllCertificates()");
        logMessage("Tipo: " + rawValue(certificado.tipo), __FILE__, __LINE__, "disableAllCertificates()");
        logMessage("-------", __FILE__, __LINE__, "disableAllCertificates()");
        certificado.activo = false;
        addOrReplaceCertificate(certificado);
    }
}

void UserCertsManager::createMockUserCerts() {
    logMessage("", __FILE__, __LINE__, "createMockUserCerts()");
    // Replacement by id means repeated calls still leave these three records, not more.
    addOrReplaceCertificate(
        Certificado("123abc", "JUAN PEREZ GARCIA CIUDADANO", "ORG 1", "A123456", true, TipoCertificado::ciudadano));
    addOrReplaceCertificate(Certificado("456def", "JUAN PEREZ GARCIA PROFESIONAL", "ORG 2", "A123457", true,
                                        TipoCertificado::profesional));
    addOrReplaceCertificate(
        Certificado("789ghi", "ANA LOPEZ RUIZ CIUDADANO", "ORG 3", "A123456", true, TipoCertificado::ciudadano));
    logMessage("finish", __FILE__, __LINE__, "createMockUserCerts()");
}

void UserCertsManager::setCredentialsExperationDate(std::optional<Date> date) {
    auto& defaults = UserDefaults::standard();
    if (date) {
        defaults.set(credentialsExpirationDateKey, *date);
    } else {
        defaults.removeObject(credentialsExpirationDateKey);
    }
    // The log line carries the date as ISO 8601 UTC, or nil when it was cleared.
    logMessage(date ? iso8601UtcString(*date) : "nil", __FILE__, __LINE__, "setCredentialsExperationDate(date:)");
}

std::optional<Date> UserCertsManager::getCredentialsExpirationDate() {
    return UserDefaults::standard().date(credentialsExpirationDateKey);
}

void UserCertsManager::clearCredentialsExpirationDate() {
    UserDefaults::standard().removeObject(credentialsExpirationDateKey);
}

bool UserCertsManager::credentialsExpired() {
    const auto date = getCredentialsExpirationDate();
    // The comparison is strict: a stored expiry of exactly 10:00 checked at 10:00 is not expired,
    // but one checked at 10:00:01 is.
    return !date || *date < RunLoop::main().now();
}

void UserCertsManager::saveUserInfo(const UserInfo& userInfo) {
    std::string text;
    try {
        // As with the list, a failed encode keeps the previous user information.
        text = nlohmann::json(userInfo).dump();
    } catch (const std::exception& error) {
        logMessage("Error saving user info: " + std::string(error.what()), __FILE__, __LINE__, "saveUserInfo(_:)");
        return;
    }
    UserDefaults::standard().set(userInfoKey, dataFromString(text));
    logMessage(userInfo.description(), __FILE__, __LINE__, "saveUserInfo(_:)");
}

std::optional<UserInfo> UserCertsManager::getUserInfo() {
    const auto data = UserDefaults::standard().data(userInfoKey);
    if (!data) return std::nullopt;
    try {
        // A missing field or a non-string one throws here and reads as no user information.
        return parseJson(*data).get<UserInfo>();
    } catch (const std::exception& error) {
        logMessage("Error decoding userInfo: " + std::string(error.what()), __FILE__, __LINE__, "getUserInfo()");
        return std::nullopt;
    }
}

void UserCertsManager::clearUserInfo() { UserDefaults::standard().removeObject(userInfoKey); }
