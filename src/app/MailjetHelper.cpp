/*
 * Builds one problem-report e-mail and starts its POST to the send API. sendEmail gathers date,
 * system and application details from SystemInfo, reads the log file under its lock, then loads
 * the service settings, and only when both succeed builds the JSON body with the log as a base64
 * attachment. A failed log read or a missing setting ends the call with a null handle before any
 * request exists. The request runs through DataRequest, whose handle is returned at once.
 */
#include "MailjetHelper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <nlohmann/json.hpp>

#include "SystemInfo.h"
#include "core/AppConstants.h"
#include "core/AppLogger.h"
#include "platform/Base64.h"
#include "platform/Console.h"
#include "platform/Deployment.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"

namespace Vantreo {

namespace {

using Json = nlohmann::json;

// Appended to the API host to form the full send URL.
constexpr const char* sendPath = "/v3.1/send";

// Each field ends with <br> and a newline, so the HTML shows separate lines and the raw body stays
// readable.
std::string bloqueUsuario(const std::string& nombre, const std::string& correo, const std::string& aplicacion,
                          const std::string& descripcion) {
    return "Nombre: " + nombre + "<br>\nCorreo: " + correo + "<br>\nAplicación: " + aplicacion +
           "<br><br>\n<b>Descripción del problema:</b><br>" + descripcion;
}

std::string htmlPart(const std::string& fecha, const std::string& sistema, const std::string& aplicacionInfo,
                     const std::string& bloque) {
    return "<b>" + fecha + "</b><p><b>Información del sistema:</b><br/>" + sistema +
           "<br/><br/><b>Información de la aplicación:</b><br/> " + aplicacionInfo +
           "<br/><br/><b>Información aportada por el usuario:</b><br/>" + bloque + "<br/>";
}

// The service's settings, read together so that a missing one stops the report before anything is sent.
struct MailService {
    std::string url;
    std::string authorization;
    std::string senderEmail;
    std::string soporteKalvorEmail;
    std::string soporteCorvaleEmail;
};

// A setting that throws DeploymentError empties the whole result; other exceptions are not caught
// here.
std::optional<MailService> mailService() {
    try {
        return MailService{"https://" + AppConstants::mailjetApiHost() + sendPath,
                           "Basic " + AppConstants::mailjetBasicCredential(), AppConstants::mailjetSenderEmail(),
                           AppConstants::mailjetSoporteKalvorEmail(), AppConstants::mailjetSoporteCorvaleEmail()};
    } catch (const DeploymentError& error) {
        // The message names the file and the key, never a value.
        printConsoleLine(error.what());
        return std::nullopt;
    }
}

// One message in the Messages array, addressed to both support mailboxes, with the log attached as
// a text/plain file in base64.
Json body(const MailService& service, const std::string& subject, const std::string& html, const Data& log) {
    const Json message = {
        {"From", {{"Email", service.senderEmail}, {"Name", "Vantreo"}}},
        {"To", Json::array({{{"Email", service.soporteKalvorEmail}, {"Name", "Soporte Kalvor"}},
                            {{"Email", service.soporteCorvaleEmail}, {"Name", "Soporte corvale"}}})},
        {"Subject", subject},
        {"HTMLPart", html},
        {"Attachments", Json::array({{{"ContentType", "text/plain"},
                                      {"Filename", "logs-vantreo.txt"},
                                      {"Base64Content", base64Encode(log)}}})},
    };
    return {{"Messages", Json::array({message})}};
}

// An empty error code means success; on failure content may already hold bytes read before the
// error.
std::error_code readAll(int fd, Data& content) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return lastSystemError();
    // Only regular files are read; a directory, FIFO or device gives invalid_argument.
    if (!S_ISREG(status.st_mode)) return std::make_error_code(std::errc::invalid_argument);
    // The size only sizes the reservation; reading goes on until end of file, so a file that grows
    // meanwhile is read whole.
    content.reserve(static_cast<std::size_t>(status.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        // Reads in 64 KiB chunks until read returns 0; EINTR retries, any other error stops the
        // loop.
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) return {};
        if (count < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        content.insert(content.end(), buffer, buffer + count);
    }
}

}  // namespace

std::shared_ptr<DataRequest> MailjetHelper::sendEmail(const std::string& nombre, const std::string& correo,
                                                      const std::string& aplicacion, const std::string& descripcion) {
    SystemInfo systemInfo;
    const std::string fecha = systemInfo.obtenerFechaFormateada();
    const std::string sistema = systemInfo.obtenerInformacionDelSistema();
    const std::string aplicacionInfo = systemInfo.obtenerInformacionDeLaAplicacion();
    const std::filesystem::path logFile = AppLogger::shared().fileLogger->getLogFilePath();
    const std::string bloque = bloqueUsuario(nombre, correo, aplicacion, descripcion);

    // The log is read before the settings, so an unreadable log returns null even if settings are
    // missing too.
    const auto log = readLogFile(logFile);
    if (!log) {
        printConsoleLine("Error al leer el contenido del archivo");
        return nullptr;
    }
    const auto service = mailService();
    if (!service) return nullptr;

    // E.g. a user named X gives the subject "Vantreo - REPORTE USUARIO (X) [" followed by the
    // formatted date and "]".
    const std::string subject = "Vantreo - REPORTE USUARIO (" + nombre + ") [" + fecha + "]";
    HttpRequest request;
    request.method = "POST";
    request.url = service->url;
    request.headers = {{"Authorization", service->authorization}, {"Content-Type", "application/json"}};
    // Texts that are not UTF-8 cannot travel in JSON: their bad bytes become U+FFFD rather than stop the report.
    request.body = body(*service, subject, htmlPart(fecha, sistema, aplicacionInfo, bloque), *log)
                       .dump(-1, ' ', false, Json::error_handler_t::replace);
    return DataRequest::start(std::move(request));
}

// Read under the lock that every writer of the file takes (the application's and the token extension's), so
// that a trim, which replaces the whole file, is never seen half done.
std::optional<Data> MailjetHelper::readLogFile(const std::filesystem::path& file) {
    std::filesystem::path lockFile = file;
    lockFile += ".lock";
    // If the lock cannot be held, nothing is opened and nothing returned.
    const FileLock lock(lockFile);
    if (!lock.held()) return std::nullopt;
    // Non-blocking, so that a FIFO in the file's place is refused rather than waited on.
    FileDescriptor fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.isOpen()) return std::nullopt;
    Data content;
    // A non-empty error code means failure, and the partly read content is dropped.
    if (readAll(fd.get(), content)) return std::nullopt;
    return content;
}

}  // namespace Vantreo
