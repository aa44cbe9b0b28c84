#include "core/DiagnosticLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/AtomicFile.h"

namespace {

std::string describe(const std::filesystem::path& file, std::error_code error) {
    return file.string() + ": " + error.message();
}

std::filesystem::path withSuffix(std::filesystem::path file, const char* suffix) {
    file += suffix;
    return file;
}

const std::error_code notRegularFile = std::make_error_code(std::errc::invalid_argument);

// Opened without waiting, so that a FIFO in the file's place cannot hold the program up.
std::error_code openRegularFile(const std::filesystem::path& file, int flags, FileDescriptor& fd, struct stat& status) {
    fd = FileDescriptor(open(file.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0600));
    if (!fd.isOpen()) return lastSystemError();
    if (fstat(fd.get(), &status) != 0) return lastSystemError();
    return S_ISREG(status.st_mode) ? std::error_code() : notRegularFile;
}

// Read in one go into a buffer of the file's size: growing a buffer chunk by chunk costs more than the read.
std::error_code readWholeFile(const std::filesystem::path& file, std::string& content) {
    FileDescriptor fd(-1);
    struct stat status {};
    if (const std::error_code error = openRegularFile(file, O_RDONLY, fd, status)) return error;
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

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// What renameat2 answers where the file system (or the kernel) has no exchange of names.
bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

bool DiagnosticLogFile::OpenFile::is(const struct stat& status) const {
    return fd.isOpen() && status.st_dev == device && status.st_ino == inode;
}

void DiagnosticLogFile::OpenFile::take(FileDescriptor opened, const struct stat& status) {
    fd = std::move(opened);
    device = status.st_dev;
    inode = status.st_ino;
}

// Size and times catch writers of any kind, the change time also one that puts the modification time back; the
// count catches ours, which may replace the file within the time stamps' granularity and leave it at the same
// size.
bool DiagnosticLogFile::OurWrite::matches(const struct stat& status, std::uint64_t writesNow) const {
    return status.st_dev == device && status.st_ino == inode && status.st_size == size &&
           sameTime(status.st_mtim, modified) && sameTime(status.st_ctim, changed) && writesNow == writes;
}

DiagnosticLogFile::DiagnosticLogFile(std::filesystem::path file, std::uintmax_t cap)
    : file_(std::move(file)), lockFile_(withSuffix(file_, ".lock")), cap_(cap) {}

// Lines handed in together cost one write, or one trim, for all of them. Should that fail, each is tried on
// its own, so that only the lines that cannot go in are lost.
std::vector<DiagnosticLogFile::Failure> DiagnosticLogFile::append(const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    if (Failure failure = lock()) {
        forget();
        return std::vector<Failure>(lines.size(), failure);
    }
    std::vector<Failure> outcomes(lines.size(), appendLocked(lines));
    if (outcomes.front() && lines.size() > 1) {
        for (std::size_t line = 0; line < lines.size(); ++line)
            outcomes[line] = appendLocked(std::span(lines).subspan(line, 1));
    }
    unlock();
    for (const Failure& outcome : outcomes) {
        if (outcome) {
            forget();
            break;
        }
    }
    return outcomes;
}

// A lock on a lock file that is no longer at its path would not exclude a writer that opens the path.
DiagnosticLogFile::Failure DiagnosticLogFile::lock() {
    struct stat status {};
    if (stat(lockFile_.c_str(), &status) != 0 || !lock_.is(status)) {
        FileDescriptor opened(open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!opened.isOpen() || fstat(opened.get(), &status) != 0) return describe(lockFile_, lastSystemError());
        lock_.take(std::move(opened), status);
    }
    while (flock(lock_.fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return describe(lockFile_, lastSystemError());
    }
    return std::nullopt;
}

void DiagnosticLogFile::unlock() { flock(lock_.fd.get(), LOCK_UN); }

// Either every line is in the file, or none is and the file is as it was.
DiagnosticLogFile::Failure DiagnosticLogFile::appendLocked(std::span<const std::string> lines) {
    struct stat status {};
    if (Failure failure = findLog(status)) return failure;
    const std::uint64_t writes = writesSoFar();
    if (!ourWrite_ || !ourWrite_->matches(status, writes)) image_.reset();
    const Failure failure = trims(static_cast<std::uintmax_t>(status.st_size), lines)
                                ? trimThroughImage(lines)
                                : appendBelowCap(lines, status.st_size);
    if (failure) {
        forgetLog();
        return failure;
    }
    recordOurWrite(writes + 1);
    return std::nullopt;
}

// The kept descriptor serves as long as the path still names its file; another writer's trim puts a new file
// there.
DiagnosticLogFile::Failure DiagnosticLogFile::findLog(struct stat& status) {
    if (stat(file_.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return file_.string() + ": not a regular file";
        if (log_.is(status)) return std::nullopt;
    } else if (errno != ENOENT) {
        return describe(file_, lastSystemError());
    }
    return openLog(status);
}

DiagnosticLogFile::Failure DiagnosticLogFile::openLog(struct stat& status) {
    FileDescriptor opened(-1);
    if (const std::error_code error = openRegularFile(file_, O_WRONLY | O_APPEND | O_CREAT, opened, status))
        return describe(file_, error);
    log_.take(std::move(opened), status);
    return std::nullopt;
}

bool DiagnosticLogFile::trims(std::uintmax_t size, std::span<const std::string> lines) const {
    for (const std::string& line : lines) {
        if (size + line.size() > cap_) return true;
        size += line.size();
    }
    return false;
}

// O_APPEND puts the bytes at the end as the file is at the moment of the write, whoever else writes. A write
// cut short (a full disk) is cut back off, so that no torn line is left for the next line to be glued to.
DiagnosticLogFile::Failure DiagnosticLogFile::appendBelowCap(std::span<const std::string> lines, off_t size) {
    std::string text;
    for (const std::string& line : lines) text += line;
    if (const std::error_code error = writeAll(log_.fd.get(), text)) {
        static_cast<void>(ftruncate(log_.fd.get(), size));
        return describe(file_, error);
    }
    if (image_) image_->append(text);
    return std::nullopt;
}

DiagnosticLogFile::Failure DiagnosticLogFile::trimThroughImage(std::span<const std::string> lines) {
    if (!image_) {
        std::string content;
        if (const std::error_code error = readWholeFile(file_, content)) return describe(file_, error);
        image_.emplace(std::move(content));
    }
    for (const std::string& line : lines) {
        if (image_->size() + line.size() > cap_) image_->trim(cap_);
        image_->append(line);
    }
    removeStaleTemporaryFiles(file_);
    return replaceContent(image_->text());
}

// The trimmed text goes into a new file that takes the log's place whole; its descriptor serves the appends
// that follow.
DiagnosticLogFile::Failure DiagnosticLogFile::replaceContent(std::string_view content) {
    std::string temporary;
    FileDescriptor fd = makeTemporaryFileBeside(file_, temporary);
    if (!fd.isOpen()) return describe(file_, lastSystemError());
    Failure failure;
    if (const std::error_code error = writeAll(fd.get(), content)) failure = describe(file_, error);
    if (!failure) failure = putInPlace(temporary);
    if (failure) {
        unlink(temporary.c_str());
        return failure;
    }
    struct stat status {};
    if (fcntl(fd.get(), F_SETFL, O_APPEND) == 0 && fstat(fd.get(), &status) == 0) {
        log_.take(std::move(fd), status);
    } else {
        log_ = OpenFile{};
    }
    return std::nullopt;
}

// Exchanging the two names and then removing the old file's spares the new file the write-out that ext4 forces
// on a file renamed over another. Either way the old file is never written again.
DiagnosticLogFile::Failure DiagnosticLogFile::putInPlace(const std::string& temporary) {
    if (exchangeNames_) {
        if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file_.c_str(), RENAME_EXCHANGE) == 0) {
            unlink(temporary.c_str());
            return std::nullopt;
        }
        if (!exchangeUnsupported(errno)) return describe(file_, lastSystemError());
        exchangeNames_ = false;
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0) return describe(file_, lastSystemError());
    return std::nullopt;
}

// Every writer counts its writes in the lock file, under the lock.
std::uint64_t DiagnosticLogFile::writesSoFar() const {
    std::uint64_t writes = 0;
    if (pread(lock_.fd.get(), &writes, sizeof writes, 0) != static_cast<ssize_t>(sizeof writes)) return 0;
    return writes;
}

void DiagnosticLogFile::recordOurWrite(std::uint64_t writes) {
    struct stat status {};
    if (pwrite(lock_.fd.get(), &writes, sizeof writes, 0) != static_cast<ssize_t>(sizeof writes) ||
        fstat(log_.fd.get(), &status) != 0) {
        ourWrite_.reset();
        return;
    }
    ourWrite_ = OurWrite{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim, writes};
}

void DiagnosticLogFile::forgetLog() {
    image_.reset();
    ourWrite_.reset();
    log_ = OpenFile{};
}

void DiagnosticLogFile::forget() {
    forgetLog();
    lock_ = OpenFile{};
}
