#pragma once

#include <string_view>
#include <system_error>

// Owns one open file descriptor and closes it at the end.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // Closes the descriptor held so far.
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    // Closes now, so that a failed close can be reported.
    std::error_code closeReportingError();

private:
    int fd_;
};

// The error of the last failed system call.
std::error_code lastSystemError();
// Writes every byte, going on after short writes and interruptions.
std::error_code writeAll(int fd, std::string_view bytes);
