// A host whose thread logs through the extension's logger while its main thread ends with exit(), without
// C_Finalize: the process must end with the status it asked for.
// Usage: log_while_exiting <microseconds to wait before exit>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "token/ExtensionLogger.h"

namespace {
std::atomic<int> lines{0};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_while_exiting <microseconds>\n");
        return 2;
    }
    std::thread([] {
        for (;;) {
            const std::string line = "línea " + std::to_string(lines.fetch_add(1));
            logToConsole(line, __FILE__);
            logToFile(line, __FILE__);
        }
    }).detach();
    while (lines.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(std::atoi(argv[1])));
    std::exit(0);
}
