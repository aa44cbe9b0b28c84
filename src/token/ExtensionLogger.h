#pragma once

#include <memory>
#include <string>

#include "core/FileLogManager.h"
#include "core/PapertrailLogger.h"

// The token extension's one logger: traces go to the logging framework (and from there to the remote
// log collector in development builds) and to the system log; status lines go to the diagnostic file
// shared with the application.
class ExtensionLogger {
public:
    static ExtensionLogger& shared();

    void log(const std::string& message);
    void fileLog(const std::string& message);

    ExtensionLogger(const ExtensionLogger&) = delete;
    ExtensionLogger& operator=(const ExtensionLogger&) = delete;

private:
    ExtensionLogger();

    std::shared_ptr<PapertrailLogger> ptLogger;
    FileLogManager fileLogger;
};

// `file` is the caller's source path (__FILE__); its name without folder and extension tags the message.
void logToConsole(const std::string& message, const std::string& file);
void logToFile(const std::string& message, const std::string& file);
