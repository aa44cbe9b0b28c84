// One of several writers that append to the diagnostic log at the same time: writes the lines
// "writer-<id> <sequence> <padding>" for the sequence numbers 1 to <count>, in order, and then ends as the
// last argument says: "exit" (the default) returns from main, "_exit", "abort" and "kill" (SIGKILL) end the
// process at once, as a host that dies right after its last call does.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/FileLogManager.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: diagnostic_log_writer <id> <count> <padding> [exit|_exit|abort|kill]\n";
        return 2;
    }
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0) {
        std::cerr << "diagnostic_log_writer: bad count " << argv[2] << "\n";
        return 2;
    }
    const std::string ending = argc == 5 ? argv[4] : "exit";
    if (ending != "exit" && ending != "_exit" && ending != "abort" && ending != "kill") {
        std::cerr << "diagnostic_log_writer: bad ending " << ending << "\n";
        return 2;
    }
    const std::string prefix = std::string("writer-") + argv[1] + " ";
    const std::string padding = argv[3];
    FileLogManager manager("com.kalvor.vantreo.tests", "extension-logger");
    for (long sequence = 1; sequence <= count; ++sequence)
        manager.logMessage(prefix + std::to_string(sequence) + " " + padding);
    if (ending == "_exit") _exit(0);
    if (ending == "abort") {
        // No core file left behind.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::abort();
    }
    if (ending == "kill") kill(getpid(), SIGKILL);
    return 0;
}
