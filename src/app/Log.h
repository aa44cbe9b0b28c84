#pragma once

#include <source_location>
#include <string>

namespace Vantreo {

// The application's log call with the caller's own place: file and line from the call site, the function
// as the screens name it ("viewDidLoad()", "onAddPersonalCert(_:)").
void log(const std::string& message, const char* function,
         std::source_location where = std::source_location::current());

// An entry line: the place alone, with an empty message.
inline void logEntry(const char* function, std::source_location where = std::source_location::current()) {
    log("", function, where);
}

}  // namespace Vantreo
