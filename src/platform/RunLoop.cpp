/*
 * Holds the installed main run loop in one process-wide atomic pointer. main() aborts with a
 * message while none is installed; the release store and acquire load make the loop's setup
 * visible to later callers on other threads.
 */
#include "platform/RunLoop.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<RunLoop*>& installedMain() {
    static std::atomic<RunLoop*> runLoop{nullptr};
    return runLoop;
}

}  // namespace

RunLoop& RunLoop::main() {
    RunLoop* runLoop = installedMain().load(std::memory_order_acquire);
    if (runLoop == nullptr) {
        std::fputs("RunLoop::main() was called before RunLoop::setMain() installed the main run loop\n", stderr);
        std::abort();
    }
    return *runLoop;
}

void RunLoop::setMain(RunLoop* runLoop) {
    installedMain().store(runLoop, std::memory_order_release);
}
