#pragma once

#include <string>

#include "platform/SystemLogSocket.h"

// The system log (collected by journald), written as syslog(3) writes it. The message is never a format, so
// a "%" in it is written unchanged.
class SystemLog {
public:
    // `socket` is the system log's own unless a test gives a receiver of its own.
    SystemLog(std::string subsystem, std::string category, SystemLogSocket& socket = SystemLogSocket::system());
    void info(const std::string& message) const;
    void error(const std::string& message) const;
    void debug(const std::string& message) const;

private:
    void send(int priority, const std::string& message) const;

    std::string subsystem_;
    std::string category_;
    SystemLogSocket* socket_;
};
