#pragma once

#include <string>

// A diagnostic line for the process's standard output. Inside a plug-in that another program has loaded,
// the standard streams belong to that program (its output may be a signature, its error stream the user's
// terminal), so the plug-in drops these lines.
void printConsoleLine(const std::string& line);
void discardConsoleLines();
