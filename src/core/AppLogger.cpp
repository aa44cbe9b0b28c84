/*
 * Builds the process-wide logger on first use and routes each application log line to its outputs.
 * When papertrailLogsEnabled() holds, the constructor first fills in and registers the remote
 * logger, and then creates the diagnostic file writer. logMessage formats the line once and hands
 * the same text to error tracking, the logging framework and that file.
 */
#include "core/AppLogger.h"

#include "core/AppConstants.h"
#include "platform/Deployment.h"
#include "platform/ErrorTracking.h"
#include "platform/FilePath.h"
#include "platform/LogDispatcher.h"

namespace {

void logStartLine(const std::string& text, unsigned line) {
    // The call site names this file, the caller's line and a fixed "init()", so start-up lines
    // show up as coming from the constructor.
    LogDispatcher::shared().logDebug(text, CallSite{__FILE__, line, std::string("init()")});
}

// Development builds send every line to the remote collector. A collector host missing from the
// deployment settings leaves remote logging off rather than stopping the application.
void attachRemoteLogger(PapertrailLogger& logger, const std::shared_ptr<PapertrailLogger>& shared) {
    try {
        logger.host = AppConstants::papertrailHostKalvor();
    } catch (const DeploymentError& error) {
        Deployment::report(error);
        return;
    }
    logger.port = static_cast<std::uint16_t>(AppConstants::papertrailPortKalvor);
    logger.tcp = false;
    // Registered only after host and port are set, so the dispatcher never holds a logger without
    // a host.
    LogDispatcher::shared().add(shared);
    logStartLine("============ PAPERTRAIL LOGS ENABLED ============", __LINE__);
}

}  // namespace

AppLogger& AppLogger::shared() {
    // Never destroyed: other threads may still use it while the process exits.
    static AppLogger& instance = *new AppLogger;
    return instance;
}

AppLogger::AppLogger() : ptLogger(std::make_shared<PapertrailLogger>()) {
    if (AppConstants::papertrailLogsEnabled()) attachRemoteLogger(*ptLogger, ptLogger);
    logStartLine("============ APP LOGGER INIT ============", __LINE__);
    logStartLine("============ FILE LOGGER INIT ============", __LINE__);
    // Created after the start lines, so those lines reach the logging framework but not this file.
    fileLogger = std::make_unique<FileLogManager>("com.kalvor.vantreo", "app-logger");
}

void AppLogger::log(const std::string& text) {
    LogDispatcher::shared().logDebug(text, CallSite{__FILE__, __LINE__, std::string("log(_:)")});
}

void logMessage(const std::string& message, const std::string& file, int line, const std::string& function) {
    std::string fileName = lastPathComponent(file);
    std::string place = "[" + std::to_string(line) + "] - " + function + ": " + message;
    if (AppConstants::sentryBreadCrumbsEnabled) {
        ErrorTracking::shared().addBreadcrumb(BreadcrumbLevel::info, fileName, place);
    }
    std::string text = "=> " + fileName + place;
    AppLogger::shared().log(text);
    AppLogger::shared().fileLogger->logMessage(text);
}
