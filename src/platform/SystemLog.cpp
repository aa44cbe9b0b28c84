#include "platform/SystemLog.h"

#include <syslog.h>

#include <utility>

namespace {

void send(int priority, const std::string& subsystem, const std::string& category, const std::string& message) {
    const std::string text = "[" + subsystem + ":" + category + "] " + message;
    // The text is an argument, never the format: a "%" in a message is written as it is.
    syslog(LOG_USER | priority, "%s", text.c_str());
}

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::info(const std::string& message) const { send(LOG_INFO, subsystem_, category_, message); }

void SystemLog::error(const std::string& message) const { send(LOG_ERR, subsystem_, category_, message); }
void SystemLog::debug(const std::string& message) const { send(LOG_DEBUG, subsystem_, category_, message); }
