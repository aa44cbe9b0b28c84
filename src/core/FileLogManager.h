#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// Adds the text's bytes at the end of the file in one write, making the file (0600) when it does not exist.
// A file that exists but cannot be opened for writing is left alone and its error returned.
std::error_code appendToFile(const std::string& text, const std::filesystem::path& file);

// Writer of the diagnostic log file that the application and the token extension share. Appends from
// threads of one process and from both processes are serialised, so no line is torn, lost or interleaved.
// The file holds UTF-8 text only, and anything but a regular file in its place is refused, never waited on.
class FileLogManager {
public:
    // The cap of the file in bytes, checked before each append.
    static constexpr std::uintmax_t maxFileSize = 1048576;

    // Prints the construction lines to standard output; creates nothing on disk.
    FileLogManager(const std::string& subsystem, const std::string& category);
    FileLogManager(const FileLogManager&) = delete;
    FileLogManager& operator=(const FileLogManager&) = delete;

    // Appends the message's line; a failure is printed to standard output and never reported to the caller.
    void logMessage(const std::string& message);
    std::filesystem::path getLogFilePath() const { return logFileURL_; }

    const std::string& systemVersionString() const { return systemVersionString_; }
    const std::string& appVersionString() const { return appVersionString_; }
    const std::string& category() const { return category_; }

private:
    // Each step gives the description of its failure, or nothing when it succeeded.
    using Failure = std::optional<std::string>;

    std::string lineForMessage(const std::string& message) const;
    Failure appendMessageToLogFile(const std::string& line);
    Failure appendUnderLock(const std::string& line);
    Failure trimLogFile();

    std::filesystem::path logFileURL_;
    std::filesystem::path lockFileURL_;
    std::string systemVersionString_;
    std::string appVersionString_;
    std::string category_;
};
