/*
 * Writes each message through a SystemLogSocket at the user facility, prefixed with
 * "[subsystem:category] " and sent at the chosen syslog priority.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

#include <utility>

SystemLog::SystemLog(std::string subsystem, std::string category, SystemLogSocket& socket)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), socket_(&socket) {}

void SystemLog::info(const std::string& message) const { send(LOG_INFO, message); }
void SystemLog::error(const std::string& message) const { send(LOG_ERR, message); }
void SystemLog::debug(const std::string& message) const { send(LOG_DEBUG, message); }

void SystemLog::send(int priority, const std::string& message) const {
    // Subsystem "a", category "b" and error("x") send "[a:b] x" with LOG_USER|LOG_ERR, that is 8|3
    // = 11. The socket is not owned here and must outlive this object.
    socket_->write(LOG_USER | priority, "[" + subsystem_ + ":" + category_ + "] " + message);
}
