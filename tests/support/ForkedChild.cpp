/*
 * Runs a body in a forked child and reports how the child ended, checking on it every 10 ms until
 * it exits or the limit passes, when it is killed and reaped.
 */
#include "support/ForkedChild.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

std::optional<int> runInForkedChild(const std::function<int()>& body, std::chrono::seconds limit) {
    // What waits in the buffers would otherwise be written by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int status = 1;
        try {
            status = body();
        } catch (...) {
        }
        // exit() runs static destructors, which _exit() would skip; only the low eight bits of the
        // status reach the parent, so an answer of 256 reads as 0.
        std::exit(status);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}
