#include "qt/DeferredRelease.h"

#include <utility>
#include <vector>

#include "platform/RunLoop.h"

namespace {

int& nestedLoops() {
    static int count = 0;
    return count;
}

// Only ever holds something while a nested loop runs; the end of the last one hands it back to the outer loop.
// A process that ends inside an alert leaves it as it is: screens must not be torn down after the services
// they talk to.
std::vector<std::shared_ptr<void>>& waiting() {
    static auto* held = new std::vector<std::shared_ptr<void>>;
    return *held;
}

// A posted task runs once the handler that posted it has returned to its event loop, unless that handler
// starts a nested loop first: then the task runs inside it, finds the loop counted and leaves its charge
// waiting for the loop's end.
void releaseInOuterLoop(std::vector<std::shared_ptr<void>> held) {
    RunLoop::main().post([held = std::move(held)]() mutable {
        if (nestedLoops() == 0) {
            held.clear();
            return;
        }
        for (auto& each : held) waiting().push_back(std::move(each));
    });
}

}  // namespace

void DeferredRelease::release(std::shared_ptr<void> held) { releaseInOuterLoop({std::move(held)}); }

DeferredRelease::NestedLoop::NestedLoop() { ++nestedLoops(); }

DeferredRelease::NestedLoop::~NestedLoop() {
    if (--nestedLoops() == 0 && !waiting().empty()) releaseInOuterLoop(std::exchange(waiting(), {}));
}
