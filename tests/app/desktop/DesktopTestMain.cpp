// The real application on a desktop of its own. The system log is captured for the whole program, and so
// for every program it starts, before anything starts a thread.
#include <iostream>

#include <gtest/gtest.h>

#include "SyslogCapture.h"

int main(int argc, char** argv) {
    const std::string problem = SyslogCapture::install();
    testing::InitGoogleTest(&argc, argv);
    if (!problem.empty()) std::cerr << "The system log is not captured (" << problem << ")\n";
    return RUN_ALL_TESTS();
}
