#pragma once

#include <filesystem>
#include <system_error>

#include "platform/FileDescriptor.h"

// An exclusive advisory lock (flock) on a lock file of its own, made 0600 when missing, held for the
// life of the object. A lock file beside the data, rather than the data file itself, stays valid while
// writers replace the data file by renaming.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& lockFile);

    bool held() const { return !error_ && fd_.isOpen(); }
    std::error_code error() const { return error_; }

private:
    FileDescriptor fd_;  // closing it releases the lock
    std::error_code error_;
};
