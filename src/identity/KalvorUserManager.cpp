/*
 * Keeps the account flags and the DNI under fixed keys in the standard defaults, and passes
 * certificate, expiry and token-configuration work on to the certificate store and the token
 * service singletons. Each flag operation is a single write or read, so the object holds no state
 * besides its key names. The two sign-out operations differ only in whether both
 * certificate-enabled flags are cleared; both clear the stored expiry before the token
 * configurations are removed.
 */
#include "identity/KalvorUserManager.h"

#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/UserCertsManager.h"

KalvorUserManager& KalvorUserManager::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static KalvorUserManager& instance = *new KalvorUserManager;
    return instance;
}

KalvorUserManager::KalvorUserManager()
    : userDniKey("userDniKey"), cuentaPersonalStatusKey("cuentaPersonalStatusKey"),
      cuentaProfesionalStatusKey("cuentaProfesionalStatusKey"),
      certificadoPersonalStatusKey("certificadoPersonalStatusKey"),
      certificadoProfesionalStatusKey("certificadoProfesionalStatusKey") {}

void KalvorUserManager::setFlag(const std::string& key, bool value) { UserDefaults::standard().set(key, value); }

// A key that was never written reads false, so a fresh install starts with nothing linked or
// enabled.
bool KalvorUserManager::flag(const std::string& key) {
    return UserDefaults::standard().boolValue(key).value_or(false);
}

void KalvorUserManager::setDni(const std::string& dni) { UserDefaults::standard().set(userDniKey, dni); }

// An unset DNI comes back as the empty string, not absent.
std::string KalvorUserManager::getDni() { return UserDefaults::standard().string(userDniKey).value_or(""); }

void KalvorUserManager::removeCertificatesFromCtk() { KalvorCryptoTokenKitService::shared().removeAll(); }

void KalvorUserManager::setCredentialsExperationDate(std::optional<Date> date) {
    UserCertsManager::shared().setCredentialsExperationDate(date);
}

void KalvorUserManager::actualizarCertificado(const Certificado& certificado) {
    UserCertsManager::shared().addOrReplaceCertificate(certificado);
}

void KalvorUserManager::cerrarSesionYdesactivarCertificados() {
    UserCertsManager::shared().clearCredentialsExpirationDate();
    desactivarCertificadoPersonal();
    desactivarCertificadoProfesional();
    KalvorCryptoTokenKitService::shared().removeAll();
}

// Unlike the call above, the certificate-enabled flags keep their values here.
void KalvorUserManager::cerrarSesionYeliminarCertificados() {
    UserCertsManager::shared().clearCredentialsExpirationDate();
    KalvorCryptoTokenKitService::shared().removeAll();
}

// Only the stored user information goes; flags, DNI and certificates remain.
void KalvorUserManager::eliminarCuentaUsuario() { UserCertsManager::shared().clearUserInfo(); }

// Linking and unlinking only set the flag; neither touches certificates nor token configurations.
void KalvorUserManager::vincularCuentaPersonal() { setFlag(cuentaPersonalStatusKey, true); }
void KalvorUserManager::desvincularCuentaPersonal() { setFlag(cuentaPersonalStatusKey, false); }
bool KalvorUserManager::cuentaPersonalVinculada() { return flag(cuentaPersonalStatusKey); }

void KalvorUserManager::vincularCuentaProfesional() { setFlag(cuentaProfesionalStatusKey, true); }
void KalvorUserManager::desvincularCuentaProfesional() { setFlag(cuentaProfesionalStatusKey, false); }
bool KalvorUserManager::cuentaProfesionalVinculada() { return flag(cuentaProfesionalStatusKey); }

void KalvorUserManager::activarCertificadoPersonal() { setFlag(certificadoPersonalStatusKey, true); }
void KalvorUserManager::desactivarCertificadoPersonal() { setFlag(certificadoPersonalStatusKey, false); }
bool KalvorUserManager::certificadoPersonalActivo() { return flag(certificadoPersonalStatusKey); }

void KalvorUserManager::activarCertificadoProfesional() { setFlag(certificadoProfesionalStatusKey, true); }
void KalvorUserManager::desactivarCertificadoProfesional() { setFlag(certificadoProfesionalStatusKey, false); }
bool KalvorUserManager::certificadoProfesionalActivo() { return flag(certificadoProfesionalStatusKey); }
