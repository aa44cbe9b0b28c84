#pragma once

#include <memory>
#include <string>

#include "platform/Logger.h"

// The logging framework's shared dispatcher: loggers can be added and removed at any time; logging never
// waits for them. Each logger has a queue and a thread of its own. A child process made by fork() gets
// queues and threads of its own on its first message: it never waits on those of its parent.
class LogDispatcher {
public:
    static LogDispatcher& shared();

    void add(std::shared_ptr<Logger> logger);
    // The logger gets no message logged after the call; those logged before still reach it.
    void remove(const std::shared_ptr<Logger>& logger);
    // Hands the message to every logger's queue and returns at once.
    void log(LogFlag flag, std::string message, CallSite callSite);
    void logDebug(std::string message, CallSite callSite) { log(LogFlag::debug, std::move(message), std::move(callSite)); }
    // Returns when every logger has handled every message logged before the call.
    void flush();

    LogDispatcher(const LogDispatcher&) = delete;
    LogDispatcher& operator=(const LogDispatcher&) = delete;

private:
    LogDispatcher();
    ~LogDispatcher();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
