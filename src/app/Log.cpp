/*
 * Forwards a message to the shared logger with the caller's file, line and function name.
 */
#include "Log.h"

#include "core/AppLogger.h"

namespace Vantreo {

void log(const std::string& message, const char* function, std::source_location where) {
    logMessage(message, where.file_name(), static_cast<int>(where.line()), function);
}

}  // namespace Vantreo
