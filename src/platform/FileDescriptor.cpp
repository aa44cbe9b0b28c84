/*
 * Implements the owning descriptor's closing and moving, plus helpers that turn errno into an
 * error_code and write a whole buffer.
 */
#include "platform/FileDescriptor.h"

#include <unistd.h>

#include <cerrno>

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

std::error_code FileDescriptor::closeReportingError() {
    // The field is cleared before close, so even a failed close leaves nothing for the destructor
    // to close twice.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? std::error_code() : lastSystemError();
}

std::error_code lastSystemError() { return std::error_code(errno, std::generic_category()); }

std::error_code writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return lastSystemError();
        }
        // A write of 3 of 10 bytes leaves 7 for the next call.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}
