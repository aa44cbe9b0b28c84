#pragma once

#include <string>

// A diagnostic line for the process's standard output. Inside a plug-in that another program has loaded,
// standard output belongs to that program (it may be carrying a signature), so the plug-in sends these
// lines to standard error instead.
void printConsoleLine(const std::string& line);
void sendConsoleLinesToStandardError();
