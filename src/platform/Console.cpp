#include "platform/Console.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<bool> toStandardError{false};
}  // namespace

void printConsoleLine(const std::string& line) {
    std::ostream& stream = toStandardError.load() ? std::cerr : std::cout;
    stream << line + "\n" << std::flush;
}

void sendConsoleLinesToStandardError() { toStandardError.store(true); }
