/*
 * Builds the texts a problem report carries: the current time from the main run loop's clock in
 * local time, the operating system name and version, and the bundle's version and identifier with
 * the stored user's dniCif. obtenerInformacionCompleta joins the system and application texts
 * through the virtual methods.
 */
#include "SystemInfo.h"

#include <ctime>

#include "identity/UserCertsManager.h"
#include "platform/Bundle.h"
#include "platform/ProcessInfo.h"
#include "platform/RunLoop.h"

namespace Vantreo {

namespace {

constexpr const char* errorText = "Error al obtener información de la aplicación";

}  // namespace

std::string SystemInfo::obtenerFechaFormateada() {
    const std::time_t moment = RunLoop::Clock::to_time_t(RunLoop::main().now());
    // The zone is looked up again on every call, so a change of the user's zone shows in the next report.
    tzset();
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    // "dd/mm/yyyy hh:mm" takes 16 characters, well within 32. If strftime could not fit the text,
    // it would return 0 and the result would be empty.
    const std::size_t length = std::strftime(text, sizeof text, "%d/%m/%Y %H:%M", &local);
    return std::string(text, length);
}

std::string SystemInfo::obtenerInformacionDelSistema() {
    return ProcessInfo::operatingSystemName() + " " + ProcessInfo::operatingSystemVersionString();
}

std::string SystemInfo::obtenerInformacionDeLaAplicacion() { return informacionDeLaAplicacion(Bundle::main()); }

std::string SystemInfo::obtenerInformacionCompleta() {
    return obtenerInformacionDelSistema() + "\n" + obtenerInformacionDeLaAplicacion();
}

std::string SystemInfo::informacionDeLaAplicacion(const Bundle& bundle) {
    const auto version = bundle.string("CFBundleShortVersionString");
    // A missing version or a missing identifier gives the same error text. The identifier is not
    // read when the version is missing.
    if (!version) return errorText;
    const auto identifier = bundle.string("CFBundleIdentifier");
    if (!identifier) return errorText;
    const auto userInfo = UserCertsManager::shared().getUserInfo();
    // With no stored user, the text ends right after "cuenta vinculada: ".
    const std::string cuentaVinculada = userInfo ? userInfo->dniCif : std::string();
    return "v:" + *version + ", Bundle ID: " + *identifier + ", cuenta vinculada: " + cuentaVinculada;
}

}  // namespace Vantreo
