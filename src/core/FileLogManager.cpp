/*
 * Places the log in the application group's shared container when the platform gives one, and
 * otherwise in the temporary directory. It builds once the text that follows each line's date.
 * logMessage dates the line at call time, turns invalid UTF-8 into U+FFFD and hands the line to
 * the appender, which is made with the size cap. A failure the appender returns, or an exception
 * thrown on the way, is only printed.
 */
#include "core/FileLogManager.h"

#include <chrono>
#include <exception>

#include "platform/AppGroup.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/DateFormatter.h"
#include "platform/ProcessInfo.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* appGroupIdentifier = "R7MX2KQ4PD.com.kalvor.vantreo-group";
constexpr const char* groupLogFileName = "kalvor_diagnostic_log.txt";
constexpr const char* temporaryLogFileName = "kalvor_app_diagnostic_log.txt";
constexpr const char* writeErrorPrefix = "Error al escribir en el archivo de registro: ";

std::filesystem::path temporaryDirectory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    // The error_code overload does not throw; when it fails, the path it returns is replaced by
    // /tmp.
    return error ? std::filesystem::path("/tmp") : directory;
}

std::filesystem::path logFileLocation() {
    // Without a container the file takes another name and lives in the temporary directory.
    if (const auto container = AppGroup::containerURL(appGroupIdentifier)) return *container / groupLogFileName;
    return temporaryDirectory() / temporaryLogFileName;
}

std::string tagForCategory(const std::string& category, const std::string& appVersion) {
    // A missing bundle version leaves "[app:]", and any other category becomes "[unknown]".
    if (category == "app-logger") return "[app:" + appVersion + "]";
    if (category == "extension-logger") return "[token-extension]";
    return "[unknown]";
}

}  // namespace

FileLogManager::FileLogManager(const std::string& subsystem, const std::string& category) {
    printConsoleLine("FileLogManager init: " + subsystem + " " + category);
    logFileURL_ = logFileLocation();
    printConsoleLine("FileLogManager logFileURL: file://" + logFileURL_.string());
    systemVersionString_ = ProcessInfo::operatingSystemVersionString();
    appVersionString_ = Bundle::main().string("CFBundleShortVersionString").value_or("");
    category_ = category;
    // With version 2.1 a finished line reads "[<date>] [app:2.1] [<system name>:<system version>]
    // <message>".
    afterDate_ = "] " + tagForCategory(category_, appVersionString_) + " [" + ProcessInfo::operatingSystemName() + ":" +
                 systemVersionString_ + "] ";
    appender_ = std::make_unique<DiagnosticLogAppender>(logFileURL_, maxFileSize);
}

void FileLogManager::logMessage(const std::string& message) {
    DiagnosticLogFile::Failure failure;
    try {
        // The file is UTF-8 text for every reader: bytes that are not (a server's header, say) become U+FFFD.
        failure = appender_->append("[" + localizedMediumDateTime(std::chrono::system_clock::now()) +
                                    replacingInvalidUtf8(afterDate_ + message + "\n"));
    } catch (const std::exception& error) {
        // A std::exception from date formatting, UTF-8 repair or the append is reported like a
        // returned failure rather than propagated to the caller.
        failure = error.what();
    }
    if (failure) printConsoleLine(writeErrorPrefix + *failure);
}

