#include "platform/Console.h"

#include <atomic>
#include <iostream>

namespace {
std::atomic<bool> discarded{false};
}  // namespace

void printConsoleLine(const std::string& line) {
    if (discarded.load()) return;
    std::cout << line + "\n" << std::flush;
}

void discardConsoleLines() { discarded.store(true); }
