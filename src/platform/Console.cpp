/*
 * Keeps two atomics for the whole process: a flag that silences printConsoleLine, and a sink
 * pointer that, once set, takes every complaint in place of standard error.
 */
#include "platform/Console.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<bool> discarded{false};
std::atomic<ComplaintSink> complaintSink{nullptr};
}  // namespace

void printConsoleLine(const std::string& line) {
    if (discarded.load()) return;
    std::cout << line + "\n" << std::flush;
}

void discardConsoleLines() { discarded.store(true); }

void printComplaint(const std::string& source, const std::string& problem) {
    // A null sink falls back to standard error.
    if (const ComplaintSink sink = complaintSink.load()) return sink(source, problem);
    std::cerr << source + ": " + problem + "\n" << std::flush;
}

void sendComplaintsTo(ComplaintSink sink) { complaintSink.store(sink); }
