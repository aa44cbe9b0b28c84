#include "core/FileLogManager.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <string_view>

#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/Console.h"
#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/ProcessInfo.h"
#include "platform/Utf8.h"

namespace {

constexpr const char* appGroupIdentifier = "R7MX2KQ4PD.com.kalvor.vantreo-group";
constexpr const char* groupLogFileName = "kalvor_diagnostic_log.txt";
constexpr const char* temporaryLogFileName = "kalvor_app_diagnostic_log.txt";
constexpr const char* writeErrorPrefix = "Error al escribir en el archivo de registro: ";


std::string describe(const std::filesystem::path& file, std::error_code error) {
    return file.string() + ": " + error.message();
}

std::filesystem::path temporaryDirectory() {
    std::error_code error;
    std::filesystem::path directory = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : directory;
}

std::filesystem::path logFileLocation() {
    if (const auto container = AppGroup::containerURL(appGroupIdentifier)) return *container / groupLogFileName;
    return temporaryDirectory() / temporaryLogFileName;
}

std::string tagForCategory(const std::string& category, const std::string& appVersion) {
    if (category == "app-logger") return "[app:" + appVersion + "]";
    if (category == "extension-logger") return "[token-extension]";
    return "[unknown]";
}

// flock excludes other processes and other descriptors, so the threads of this process too; this keeps
// them from contending for it. It is held across fork(), so that no append is under way when the child
// starts: the child would otherwise inherit the lock file's descriptor with the lock held for good.
std::mutex& appendMutex() {
    static std::mutex mutex;
    static const int registered = pthread_atfork([] { mutex.lock(); }, [] { mutex.unlock(); }, [] { mutex.unlock(); });
    static_cast<void>(registered);
    return mutex;
}

const std::error_code notRegularFile = std::make_error_code(std::errc::invalid_argument);

// Opened without waiting, so that a FIFO in the file's place cannot hold the program up.
std::error_code openRegularFile(const std::filesystem::path& file, int flags, FileDescriptor& fd) {
    fd = FileDescriptor(open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.isOpen()) return lastSystemError();
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return lastSystemError();
    return S_ISREG(status.st_mode) ? std::error_code() : notRegularFile;
}

// Read in one go into a buffer of the file's size: growing a buffer chunk by chunk costs more than the read.
std::error_code readWholeFile(const std::filesystem::path& file, std::string& content) {
    FileDescriptor fd(-1);
    if (const std::error_code error = openRegularFile(file, O_RDONLY, fd)) return error;
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) return lastSystemError();
    // One byte more than the size, so that the end of the file is seen without growing the buffer.
    content.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) content.resize(filled * 2);
        const ssize_t count = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return {};
}

constexpr std::uint64_t highBits = 0x8080808080808080;

std::uint64_t eightBytesAt(std::string_view text, std::size_t position) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + position, sizeof bytes);
    return bytes;
}

std::size_t nextNonAsciiByte(std::string_view text, std::size_t position) {
    while (position + 8 <= text.size() && (eightBytesAt(text, position) & highBits) == 0) position += 8;
    while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) ++position;
    return position;
}

// ASCII bytes are whole characters and never continue one, so the text is well-formed UTF-8 exactly when
// each run of non-ASCII bytes is; log text is nearly all ASCII, and skipping it eight bytes at a time
// matters because a full file is checked on every append.
bool isUtf8Text(std::string_view text) {
    for (std::size_t start = nextNonAsciiByte(text, 0); start < text.size();
         start = nextNonAsciiByte(text, start)) {
        std::size_t end = start;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        if (!isValidUtf8(text.substr(start, end - start))) return false;
        start = end;
    }
    return true;
}

// Length of the line break that starts at `position`, 0 when there is none: line feed, vertical tab,
// form feed, carriage return, NEL (U+0085), LINE SEPARATOR (U+2028), PARAGRAPH SEPARATOR (U+2029).
// The text is well-formed UTF-8, so these byte patterns are always those characters.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    const auto next = [&](std::size_t offset) {
        return position + offset < text.size() ? static_cast<unsigned char>(text[position + offset]) : 0;
    };
    if (byte == 0xC2 && next(1) == 0x85) return 2;
    if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;
    return 0;
}

// Cheap test that rules out nearly every byte before the full look at a line break.
bool mayStartLineBreak(unsigned char byte) { return (byte >= 0x0A && byte <= 0x0D) || byte == 0xC2 || byte == 0xE2; }

struct LineBreak {
    std::size_t position;  // npos when there is none
    std::size_t length;
};

LineBreak nextLineBreak(std::string_view text, std::size_t from) {
    for (std::size_t position = from; position < text.size(); ++position) {
        if (!mayStartLineBreak(static_cast<unsigned char>(text[position]))) continue;
        if (const std::size_t length = lineBreakLength(text, position)) return {position, length};
    }
    return {std::string_view::npos, 0};
}

// Every line break ends a line, so two breaks in a row ("\r\n" too) hold an empty line between them, and the
// text after the final break (empty when the text ends with one) is the last line. The oldest lines go one
// at a time until what is left of the file is within the cap; the removed byte count leaves out the line
// breaks. Gives where the kept text starts: its size when every line goes.
std::size_t keptTextStart(std::string_view text, std::uintmax_t cap) {
    std::uintmax_t removed = 0;
    std::size_t lineStart = 0;
    for (;;) {
        const LineBreak lineEnd = nextLineBreak(text, lineStart);
        if (lineEnd.position == std::string_view::npos) return text.size();
        removed += lineEnd.position - lineStart;
        lineStart = lineEnd.position + lineEnd.length;
        if (text.size() - removed <= cap) return lineStart;
    }
}

// Whether some byte of the eight is a vertical tab, form feed or carriage return, or is not ASCII: only those
// bytes can begin a line break other than a line feed.
bool mayHoldOtherLineBreak(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const auto holds = [&](std::uint64_t byte) {
        const std::uint64_t zeroWhereEqual = bytes ^ (ones * byte);
        return ((zeroWhereEqual - ones) & ~zeroWhereEqual & highBits) != 0;
    };
    return (bytes & highBits) != 0 || holds(0x0B) || holds(0x0C) || holds(0x0D);
}

// Eight bytes at a time: this scan covers the whole kept mebibyte on every trim of a full file.
bool hasOnlyLineFeeds(std::string_view text) {
    for (std::size_t start = 0; start < text.size(); start += 8) {
        const std::size_t end = std::min(start + 8, text.size());
        if (end - start == 8 && !mayHoldOtherLineBreak(eightBytesAt(text, start))) continue;
        for (std::size_t position = start; position < end; ++position) {
            const auto byte = static_cast<unsigned char>(text[position]);
            if (byte != '\n' && mayStartLineBreak(byte) && lineBreakLength(text, position) != 0) return false;
        }
    }
    return true;
}

// The lines of the text joined with line feeds: every other line break becomes a line feed.
std::string withLineFeeds(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t lineStart = 0;
    for (LineBreak lineEnd = nextLineBreak(text, 0); lineEnd.position != std::string_view::npos;
         lineEnd = nextLineBreak(text, lineStart)) {
        joined.append(text.substr(lineStart, lineEnd.position - lineStart));
        joined += '\n';
        lineStart = lineEnd.position + lineEnd.length;
    }
    joined.append(text.substr(lineStart));
    return joined;
}

}  // namespace

std::error_code appendToFile(const std::string& text, const std::filesystem::path& file) {
    // O_APPEND puts the bytes at the end as the file is at the moment of the write, whoever else writes.
    FileDescriptor fd(-1);
    if (const std::error_code error = openRegularFile(file, O_WRONLY | O_APPEND | O_CREAT, fd)) return error;
    const std::error_code error = writeAll(fd.get(), text);
    const std::error_code closeError = fd.closeReportingError();
    return error ? error : closeError;
}

FileLogManager::FileLogManager(const std::string& subsystem, const std::string& category) {
    printConsoleLine("FileLogManager init: " + subsystem + " " + category);
    logFileURL_ = logFileLocation();
    lockFileURL_ = logFileURL_;
    lockFileURL_ += ".lock";
    printConsoleLine("FileLogManager logFileURL: file://" + logFileURL_.string());
    systemVersionString_ = ProcessInfo::operatingSystemVersionString();
    appVersionString_ = Bundle::main().string("CFBundleShortVersionString").value_or("");
    category_ = category;
}

void FileLogManager::logMessage(const std::string& message) {
    Failure failure;
    try {
        failure = appendMessageToLogFile(lineForMessage(message));
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) printConsoleLine(writeErrorPrefix + *failure);
}

std::string FileLogManager::lineForMessage(const std::string& message) const {
    const std::string date = localizedMediumDateTime(std::chrono::system_clock::now());
    // The file is UTF-8 text for every reader: bytes that are not (a server's header, say) become U+FFFD.
    return replacingInvalidUtf8("[" + date + "] " + tagForCategory(category_, appVersionString_) + " [" +
                                ProcessInfo::operatingSystemName() + ":" + systemVersionString_ + "] " + message + "\n");
}

FileLogManager::Failure FileLogManager::appendMessageToLogFile(const std::string& line) {
    std::lock_guard<std::mutex> threads(appendMutex());
    const FileLock processes(lockFileURL_);
    if (processes.error()) return describe(lockFileURL_, processes.error());
    return appendUnderLock(line);
}

FileLogManager::Failure FileLogManager::appendUnderLock(const std::string& line) {
    struct stat status {};
    if (stat(logFileURL_.c_str(), &status) != 0) {
        if (errno != ENOENT) return describe(logFileURL_, lastSystemError());
    } else if (!S_ISREG(status.st_mode)) {
        return logFileURL_.string() + ": not a regular file";
    } else if (static_cast<std::uintmax_t>(status.st_size) + line.size() > maxFileSize) {
        if (Failure failure = trimLogFile()) return failure;
    }
    if (const std::error_code error = appendToFile(line, logFileURL_)) return describe(logFileURL_, error);
    return std::nullopt;
}

FileLogManager::Failure FileLogManager::trimLogFile() {
    std::string content;
    if (const std::error_code error = readWholeFile(logFileURL_, content)) return describe(logFileURL_, error);
    // Another writer may have left bytes that are not UTF-8: they are read as U+FFFD, so the file is still
    // trimmed rather than left to grow past the cap with every later line refused.
    if (!isUtf8Text(content)) content = replacingInvalidUtf8(content);
    removeStaleTemporaryFiles(logFileURL_);
    // The lock keeps the file as it was read, so the size of what was read is the file's current size.
    const std::string_view kept = std::string_view(content).substr(keptTextStart(content, maxFileSize));
    const std::error_code error = hasOnlyLineFeeds(kept) ? replaceFileAtomically(logFileURL_, kept, Durability::atomic)
                                                         : replaceFileAtomically(logFileURL_, withLineFeeds(kept), Durability::atomic);
    if (error) return describe(logFileURL_, error);
    return std::nullopt;
}
