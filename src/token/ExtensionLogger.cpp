#include "token/ExtensionLogger.h"

#include "core/AppConstants.h"
#include "platform/Deployment.h"
#include "platform/FilePath.h"
#include "platform/LogDispatcher.h"
#include "platform/SystemLog.h"

namespace {

// The remote logger is only attached in development builds. Missing deployment values leave it without
// a host (it then sends nothing) and never stop the extension from logging elsewhere.
std::shared_ptr<PapertrailLogger> makePapertrailLogger() {
    auto logger = std::make_shared<PapertrailLogger>();
    logger->port = static_cast<std::uint16_t>(AppConstants::papertrailPortKalvor);
    logger->tcp = false;
    try {
        logger->host = AppConstants::papertrailHostKalvor();
        if (AppConstants::papertrailLogsEnabled()) LogDispatcher::shared().add(logger);
    } catch (const DeploymentError& error) {
        Deployment::report(error);
    }
    LogDispatcher::shared().logDebug("============ EXTENSION LOGGER INIT ============",
                                     CallSite{__FILE__, __LINE__, std::string("init()")});
    return logger;
}

std::string tagged(const std::string& message, const std::string& file) {
    return "[" + deletingPathExtension(lastPathComponent(file)) + "] " + message;
}

}  // namespace

ExtensionLogger& ExtensionLogger::shared() {
    // Never destroyed: threads of the host program may still use it while the process exits.
    static ExtensionLogger& instance = *new ExtensionLogger;
    return instance;
}

ExtensionLogger::ExtensionLogger()
    : ptLogger(makePapertrailLogger()), fileLogger("com.kalvor.vantreo.tokenExtension", "extension-logger") {}

void ExtensionLogger::log(const std::string& message) {
    LogDispatcher::shared().logDebug(message, CallSite{__FILE__, __LINE__, std::string("log(_:)")});
    SystemLog("kalvor-token-extension", "kalvor-token-extension-logger").error("[KALVOR TOKEN EXTENSION] " + message);
}

void ExtensionLogger::fileLog(const std::string& message) { fileLogger.logMessage(message); }

void logToConsole(const std::string& message, const std::string& file) {
    ExtensionLogger::shared().log(tagged(message, file));
}

void logToFile(const std::string& message, const std::string& file) {
    ExtensionLogger::shared().fileLog(tagged(message, file));
}
