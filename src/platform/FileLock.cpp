/*
 * Opens or creates the lock file, then blocks until the exclusive lock is taken, recording any
 * failure in error_.
 */
#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

FileLock::FileLock(const std::filesystem::path& lockFile)
    : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (!fd_.isOpen()) {
        error_ = lastSystemError();
        return;
    }
    // An interrupted wait is retried, not reported.
    while (flock(fd_.get(), LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error_ = lastSystemError();
        return;
    }
}
