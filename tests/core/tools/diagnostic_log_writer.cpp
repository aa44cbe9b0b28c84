// One of several writers that append to the diagnostic log at the same time: writes the lines
// "writer-<id> <sequence> <padding>" for the sequence numbers 1 to <count>, in order.
#include <cstdlib>
#include <iostream>
#include <string>

#include "core/FileLogManager.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: diagnostic_log_writer <id> <count> <padding>\n";
        return 2;
    }
    char* end = nullptr;
    const long count = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || count < 0) {
        std::cerr << "diagnostic_log_writer: bad count " << argv[2] << "\n";
        return 2;
    }
    const std::string prefix = std::string("writer-") + argv[1] + " ";
    const std::string padding = argv[3];
    FileLogManager manager("com.kalvor.vantreo.tests", "extension-logger");
    for (long sequence = 1; sequence <= count; ++sequence) {
        manager.logMessage(prefix + std::to_string(sequence) + " " + padding);
        // Handing a line over costs far less than writing it: waiting for the file now and then keeps this
        // writer at work as long as the others, rather than done before they get going.
        if (sequence % 100 == 0) manager.flush();
    }
    manager.flush();
    return 0;
}
