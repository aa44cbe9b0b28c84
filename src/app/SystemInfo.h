// What a problem report says about when it was sent, on which system and from which installation.
#pragma once

#include <string>

class Bundle;

namespace Vantreo {

class SystemInfo {
public:
    SystemInfo() = default;
    virtual ~SystemInfo() = default;

    // The main run loop's current moment as "dd/MM/yyyy HH:mm" in the user's time zone.
    virtual std::string obtenerFechaFormateada();
    // "Linux " and the kernel release as major.minor.patch, as the diagnostic file names the system.
    virtual std::string obtenerInformacionDelSistema();
    // The version, identifier and linked account of this executable's bundle (see informacionDeLaAplicacion).
    virtual std::string obtenerInformacionDeLaAplicacion();
    // The system text and the application text on two lines.
    virtual std::string obtenerInformacionCompleta();

    // "v:<version>, Bundle ID: <identifier>, cuenta vinculada: <dniCif of the stored user, or nothing>", or
    // "Error al obtener información de la aplicación" when the bundle lacks its version or identifier.
    static std::string informacionDeLaAplicacion(const Bundle& bundle);
};

}  // namespace Vantreo
