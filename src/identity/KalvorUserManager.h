#pragma once

#include <optional>
#include <string>
#include <vector>

#include "identity/Certificado.h"
#include "identity/KalvorSignIdentity.h"
#include "identity/KalvorUser.h"
#include "platform/UserDefaults.h"

// The account state that survives a restart (which account kinds are linked, whose certificates are
// enabled for signing), and one-call operations over the certificate store, the download and the token
// registration for the screens and the session service. Nothing is logged and nothing fails.
class KalvorUserManager {
public:
    static KalvorUserManager& shared();

    void setDni(const std::string& dni);
    std::string getDni();
    // Every token configuration of the plug-in goes.
    void removeCertificatesFromCtk();
    // No date removes the stored expiry.
    void setCredentialsExperationDate(std::optional<Date> date);
    // The download's answer unchanged: absent and empty included. Blocks until the server has answered.
    std::optional<std::vector<KalvorSignIdentity>> downloadAndSaveUserCertificates(const KalvorUser& user);
    void actualizarCertificado(const Certificado& certificado);
    // Clears the expiry, disables both kinds' certificates and removes every token configuration; the
    // linked flags, the certificate list and the user information stay.
    void cerrarSesionYdesactivarCertificados();
    // Clears the expiry and removes every token configuration; all flags stay.
    void cerrarSesionYeliminarCertificados();
    void eliminarCuentaUsuario();

    void vincularCuentaPersonal();
    void desvincularCuentaPersonal();
    bool cuentaPersonalVinculada();
    void vincularCuentaProfesional();
    void desvincularCuentaProfesional();
    bool cuentaProfesionalVinculada();
    void activarCertificadoPersonal();
    void desactivarCertificadoPersonal();
    bool certificadoPersonalActivo();
    void activarCertificadoProfesional();
    void desactivarCertificadoProfesional();
    bool certificadoProfesionalActivo();

    KalvorUserManager(const KalvorUserManager&) = delete;
    KalvorUserManager& operator=(const KalvorUserManager&) = delete;

private:
    KalvorUserManager();

    static void setFlag(const std::string& key, bool value);
    static bool flag(const std::string& key);

    const std::string userDniKey;
    const std::string cuentaPersonalStatusKey;
    const std::string cuentaProfesionalStatusKey;
    const std::string certificadoPersonalStatusKey;
    const std::string certificadoProfesionalStatusKey;
};
