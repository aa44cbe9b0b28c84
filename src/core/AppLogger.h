#pragma once

#include <memory>
#include <string>

#include "core/FileLogManager.h"
#include "core/PapertrailLogger.h"

// The application's one logger: the remote syslog logger (attached to the logging framework in
// development builds only) and the writer of the shared diagnostic file.
class AppLogger {
public:
    static AppLogger& shared();

    void log(const std::string& text);

    std::shared_ptr<PapertrailLogger> ptLogger;
    std::unique_ptr<FileLogManager> fileLogger;

    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

private:
    AppLogger();
};

// The application's logging call: an error-tracking breadcrumb, the logging framework and the diagnostic
// file, in that order. Never fails towards the caller.
void logMessage(const std::string& message, const std::string& file, int line, const std::string& function);
