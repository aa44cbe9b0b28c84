#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// The system log of this process and of every program it starts, captured. The process moves into a mount
// namespace of its own whose /dev mirrors the real one, except that /dev/log is a datagram socket read
// here; syslog(3) of every process in the namespace arrives on it, and nothing reaches the machine's log.
class SyslogCapture {
public:
    // Must run before the process starts any thread. Answers the reason when the namespace cannot be had
    // (not root, no mount namespaces), empty on success.
    static std::string install();
    // Absent until install() has succeeded.
    static SyslogCapture* shared();

    // Every message received so far, oldest first, as syslog(3) sent it ("<14>Mon DD hh:mm:ss tag: text").
    std::vector<std::string> messages() const;
    std::vector<std::string> messagesContaining(const std::string& text) const;
    bool waitForMessage(const std::string& text, std::chrono::milliseconds timeout) const;
    void clear();

private:
    explicit SyslogCapture(int socket);
    void receive();

    int socket_;
    mutable std::mutex mutex_;
    mutable std::condition_variable received_;
    std::vector<std::string> messages_;
};
