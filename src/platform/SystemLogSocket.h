#pragma once

#include <sys/un.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

// One datagram socket connected to a system log's socket, kept for the life of the process and shared by its
// threads, on which each line goes as the datagram that syslog(3) writes for it. While the receiver is missing
// or refuses, a connection is tried at most once a second and the lines in between are dropped, as syslog(3)
// drops them; a line that cannot be sent because the receiver went away (a restarted journal) is sent once
// more on a new connection. Sending blocks while the receiver's queue is full: a slow receiver loses nothing.
class SystemLogSocket {
public:
    // The machine's system log, /dev/log. Never destroyed: threads may log while the process exits. A child
    // made by fork() goes on with the same socket.
    static SystemLogSocket& system();

    explicit SystemLogSocket(const std::string& path);
    ~SystemLogSocket();
    SystemLogSocket(const SystemLogSocket&) = delete;
    SystemLogSocket& operator=(const SystemLogSocket&) = delete;

    // `priority` is a facility and a level together, as syslog(3) takes it (LOG_USER | LOG_INFO).
    void write(int priority, std::string_view message);

private:
    static std::string datagramOf(int priority, std::string_view message);
    bool connectIfDue();
    bool connectNow();
    void scheduleNextAttempt();
    void afterForkInChild();
    int descriptor();
    bool send(const std::string& datagram) const;

    sockaddr_un address_{};
    bool addressFits_ = false;
    std::atomic<int> fd_{-1};
    std::atomic<bool> connected_{false};
    // When a connection may next be tried, on the steady clock in its ticks.
    std::atomic<std::int64_t> nextAttempt_{0};
};
