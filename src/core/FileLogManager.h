#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/DiagnosticLogAppender.h"

// Writer of the diagnostic log file that the application and the token extension share. Appends from
// threads of one process and from both processes are serialised, so no line is torn, lost or interleaved.
// The file holds UTF-8 text only, and anything but a regular file in its place is refused, never waited on.
// A line is in the file when the call that logs it returns, so a process that dies right after loses none.
class FileLogManager {
public:
    // The cap of the file in bytes, checked before each append.
    static constexpr std::uintmax_t maxFileSize = 1048576;

    // Prints the construction lines to standard output; creates nothing on disk.
    FileLogManager(const std::string& subsystem, const std::string& category);
    FileLogManager(const FileLogManager&) = delete;
    FileLogManager& operator=(const FileLogManager&) = delete;

    // Appends the message's line, dated now; a failure is printed to standard output and never reported to the
    // caller.
    void logMessage(const std::string& message);
    std::filesystem::path getLogFilePath() const { return logFileURL_; }

    const std::string& systemVersionString() const { return systemVersionString_; }
    const std::string& appVersionString() const { return appVersionString_; }
    const std::string& category() const { return category_; }

private:
    std::filesystem::path logFileURL_;
    std::string systemVersionString_;
    std::string appVersionString_;
    std::string category_;
    // What follows the date on every line: the tag and the system, the same for the writer's life.
    std::string afterDate_;
    std::unique_ptr<DiagnosticLogAppender> appender_;
};
