#pragma once

#include <string>

// The system log (syslog(3), collected by journald). The message is passed as an argument, never as a
// format, so a "%" in it is written unchanged.
class SystemLog {
public:
    SystemLog(std::string subsystem, std::string category);
    void info(const std::string& message) const;
    void error(const std::string& message) const;
    void debug(const std::string& message) const;

private:
    std::string subsystem_;
    std::string category_;
};
