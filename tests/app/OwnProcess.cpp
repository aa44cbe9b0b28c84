/*
 * Reruns the current test alone in a child process of this same program, so that state read once
 * per process starts fresh. An environment variable carries the test's full name so the child
 * knows to run the test itself, while the parent only checks the child's exit code and its
 * one-passed-test summary. With the loopback choice the child starts under unshare --net, with lo
 * raised before the program takes over.
 */
#include "OwnProcess.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"

namespace {

constexpr const char* kOwnProcessVariable = "VANTREO_TEST_OWN_PROCESS";

std::string currentTestName() {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name();
}

bool isOwnProcess() {
    const char* test = std::getenv(kOwnProcessVariable);
    // Matching the full name, and not only the variable's presence, makes only the rerun test in
    // the child skip the rerun.
    return test && currentTestName() == test;
}

ChildResult runAgain(OwnProcessNetwork network) {
    // This very program, even when a newer build has replaced its file meanwhile.
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::vector<std::string> arguments{"--gtest_filter=" + currentTestName(), "--gtest_color=no"};
    const std::map<std::string, std::string> environment{{kOwnProcessVariable, currentTestName()}};
    if (network == OwnProcessNetwork::host) return runChild(self, arguments, environment);
    // sh gets self as $0 and the gtest arguments as $@, so it raises lo in the new network
    // namespace and then execs the program in its place.
    std::vector<std::string> command{"--net", "/bin/sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", self};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runChild("/usr/bin/unshare", command, environment);
}

}  // namespace

bool ranInOwnProcess(OwnProcessNetwork network) {
    if (isOwnProcess()) return false;
    const auto run = runAgain(network);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
    return true;
}
