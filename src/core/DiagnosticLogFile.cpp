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

std::error_code writeAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return {};
}

// What renameat2 answers where the file system (or the kernel) has no exchange of names.
bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

bool DiagnosticLogFile::OpenFile::is(const struct stat& status) const {
    return fd.isOpen() && status.st_dev == device && status.st_ino == inode;
}

// Size and time catch writers of any kind; the count catches ours, which may rewrite the file in place within
// the time stamps' granularity and leave it at the same size.
bool DiagnosticLogFile::OurWrite::matches(const struct stat& status, std::uint64_t writesNow) const {
    return status.st_dev == device && status.st_ino == inode && status.st_size == size &&
           status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec == modified.tv_nsec &&
           writesNow == writes;
}

DiagnosticLogFile::DiagnosticLogFile(std::filesystem::path file, std::uintmax_t cap, LogReplacement replacement)
    : file_(std::move(file)),
      lockFile_(withSuffix(file_, ".lock")),
      spareFile_(withSuffix(file_, ".spare")),
      cap_(cap),
      replacement_(replacement) {}

DiagnosticLogFile::Failure DiagnosticLogFile::append(const std::vector<std::string>& lines) {
    Failure failure = lock();
    if (!failure) {
        failure = appendLocked(lines);
        unlock();
    }
    if (failure) forget();
    return failure;
}

void DiagnosticLogFile::abandonAfterFork() { forget(); }

// A lock on a lock file that is no longer at its path would not exclude a writer that opens the path.
DiagnosticLogFile::Failure DiagnosticLogFile::lock() {
    struct stat status {};
    if (stat(lockFile_.c_str(), &status) != 0 || !lock_.is(status)) {
        lock_.fd = FileDescriptor(open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock_.fd.isOpen() || fstat(lock_.fd.get(), &status) != 0) return describe(lockFile_, lastSystemError());
        lock_.device = status.st_dev;
        lock_.inode = status.st_ino;
    }
    while (flock(lock_.fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return describe(lockFile_, lastSystemError());
    }
    return std::nullopt;
}

void DiagnosticLogFile::unlock() { flock(lock_.fd.get(), LOCK_UN); }

DiagnosticLogFile::Failure DiagnosticLogFile::appendLocked(const std::vector<std::string>& lines) {
    struct stat status {};
    if (Failure failure = findLog(status)) return failure;
    const std::uint64_t writes = writesSoFar();
    if (!ourWrite_ || !ourWrite_->matches(status, writes)) image_.reset();
    const Failure failure =
        trims(static_cast<std::uintmax_t>(status.st_size), lines) ? trimThroughImage(lines) : appendBelowCap(lines);
    if (failure) return failure;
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
    if (const std::error_code error = openRegularFile(file_, O_WRONLY | O_APPEND | O_CREAT, log_.fd, status))
        return describe(file_, error);
    log_.device = status.st_dev;
    log_.inode = status.st_ino;
    return std::nullopt;
}

bool DiagnosticLogFile::trims(std::uintmax_t size, const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) {
        if (size + line.size() > cap_) return true;
        size += line.size();
    }
    return false;
}

// O_APPEND puts the bytes at the end as the file is at the moment of the write, whoever else writes.
DiagnosticLogFile::Failure DiagnosticLogFile::appendBelowCap(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line;
    if (const std::error_code error = writeAll(log_.fd.get(), text)) return describe(file_, error);
    if (image_) image_->append(text);
    return std::nullopt;
}

DiagnosticLogFile::Failure DiagnosticLogFile::trimThroughImage(const std::vector<std::string>& lines) {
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

DiagnosticLogFile::Failure DiagnosticLogFile::replaceContent(std::string_view content) {
    if (replacement_ == LogReplacement::exchangeWithSpare && spareReady()) {
        if (Failure failure = fillSpare(content)) return failure;
        if (renameat2(AT_FDCWD, spareFile_.c_str(), AT_FDCWD, file_.c_str(), RENAME_EXCHANGE) == 0)
            return takeSpareAsLog();
        if (!exchangeUnsupported(errno)) return describe(file_, lastSystemError());
        stopExchanging();
    }
    if (const std::error_code error = replaceFileAtomically(file_, content, Durability::atomic))
        return describe(file_, error);
    struct stat status {};
    return openLog(status);
}

// Anything but a file of our own that no other name shares is left alone, and this trim renames a temporary
// file instead: the spare's content is written over and ends up as the log.
bool DiagnosticLogFile::spareReady() {
    struct stat status {};
    if (lstat(spareFile_.c_str(), &status) == 0 && spare_.is(status)) return true;
    const std::error_code error = openRegularFile(spareFile_, O_WRONLY | O_CREAT | O_NOFOLLOW, spare_.fd, status);
    if (error || status.st_nlink != 1 || status.st_uid != geteuid()) {
        spare_ = OpenFile{};
        return false;
    }
    spare_.device = status.st_dev;
    spare_.inode = status.st_ino;
    return true;
}

// Written over from the start and cut to length, never emptied first: ext4 forces to disk the data of a
// file truncated to nothing when it is closed, as it does for a file renamed over another.
DiagnosticLogFile::Failure DiagnosticLogFile::fillSpare(std::string_view content) {
    std::error_code error = writeAllAt(spare_.fd.get(), content, 0);
    if (!error && ftruncate(spare_.fd.get(), static_cast<off_t>(content.size())) != 0) error = lastSystemError();
    return error ? Failure(describe(spareFile_, error)) : std::nullopt;
}

// The names are exchanged, so the descriptors are too: appends need O_APPEND, and a write at an offset
// ignores the offset under it.
DiagnosticLogFile::Failure DiagnosticLogFile::takeSpareAsLog() {
    std::swap(log_, spare_);
    if (fcntl(log_.fd.get(), F_SETFL, O_APPEND) != 0 || fcntl(spare_.fd.get(), F_SETFL, 0) != 0)
        return describe(file_, lastSystemError());
    return std::nullopt;
}

// Remembered for the life of this writer, so that the exchange is not tried before every trim.
void DiagnosticLogFile::stopExchanging() {
    replacement_ = LogReplacement::renameTemporary;
    spare_ = OpenFile{};
    unlink(spareFile_.c_str());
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
    ourWrite_ = OurWrite{status.st_dev, status.st_ino, status.st_size, status.st_mtim, writes};
}

void DiagnosticLogFile::forget() {
    image_.reset();
    ourWrite_.reset();
    spare_ = OpenFile{};
    log_ = OpenFile{};
    lock_ = OpenFile{};
}
