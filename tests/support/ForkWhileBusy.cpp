/*
 * Stresses code that forks by making children while other threads keep starting and ending. A
 * FreshThreads object keeps its lanes busy for the whole call. Forking threads, made in rounds,
 * each run one child through runInForkedChild and count how it ended. The lanes start before the
 * first fork and stop only after the last child has been reaped.
 */
#include "support/ForkWhileBusy.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ForkedChild.h"

namespace {

// Far beyond what a child that initialises and works once needs on a busy machine; only a child that
// waits for ever reaches it.
constexpr std::chrono::seconds kGuard(10);

// Each lane starts a thread for one run of work, joins it and starts the next until stop_ is set,
// so a thread is starting or ending at the moment of each fork.
class FreshThreads {
public:
    FreshThreads(const std::function<void()>& work, int lanes) {
        for (int lane = 0; lane < lanes; ++lane)
            lanes_.emplace_back([this, &work] {
                while (!stop_) std::thread(work).join();
            });
    }
    ~FreshThreads() {
        stop_ = true;
        for (std::thread& lane : lanes_) lane.join();
    }
    FreshThreads(const FreshThreads&) = delete;
    FreshThreads& operator=(const FreshThreads&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> lanes_;
};

}  // namespace

ForkedChildren forkWhileBusy(const std::function<void()>& work, const std::function<int()>& child, int lanes,
                             int forkers, int children) {
    std::atomic<int> hung{0};
    std::atomic<int> failed{0};
    const FreshThreads busy(work, lanes);
    // Children are made in rounds of at most forkers threads, each round joined before the next:
    // with 10 children and 4 forkers, the rounds make 4, 4 and 2.
    for (int made = 0; made < children; made += forkers) {
        std::vector<std::thread> forking;
        for (int forker = 0; forker < forkers && made + forker < children; ++forker)
            forking.emplace_back([&] {
                const auto status = runInForkedChild(child, kGuard);
                if (!status) ++hung;
                else if (*status != 0) ++failed;
            });
        for (std::thread& thread : forking) thread.join();
    }
    return ForkedChildren{hung.load(), failed.load()};
}
