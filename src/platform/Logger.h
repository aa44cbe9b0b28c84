#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

enum class LogFlag { error, warning, info, debug, verbose };

struct CallSite {
    std::string file;
    unsigned line = 0;
    std::optional<std::string> function;
};

struct LogMessage {
    std::string message;
    LogFlag flag = LogFlag::debug;
    std::chrono::system_clock::time_point timestamp;
    CallSite callSite;
};

// A destination of the logging framework. The dispatcher calls log() on the logger's own serial queue,
// one message at a time, in the order in which they were logged.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(const LogMessage& message) = 0;
};
