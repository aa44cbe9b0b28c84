#pragma once

#include <string>

// A diagnostic line for the process's standard output. Inside a plug-in that another program has loaded,
// the standard streams belong to that program (its output may be a signature, its error stream the user's
// terminal), so the plug-in drops these lines.
void printConsoleLine(const std::string& line);
void discardConsoleLines();

// A complaint about a file of this layer (the token registry, the defaults, a token configuration), said by
// `source`, the complaining class. The application prints it on standard error as "<source>: <problem>".
// Inside a host, whose standard error may be a pipe that nobody empties (a thread writing there would wait
// for ever), it goes only to the sink given here, which keeps it in the diagnostic file.
void printComplaint(const std::string& source, const std::string& problem);
using ComplaintSink = void (*)(const std::string& source, const std::string& problem);
void sendComplaintsTo(ComplaintSink sink);
