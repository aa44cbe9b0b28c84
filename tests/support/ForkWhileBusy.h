#pragma once

#include <functional>

// What became of the children that forkWhileBusy made.
struct ForkedChildren {
    int hung = 0;    // killed at the guard's limit (or ended by a signal)
    int failed = 0;  // ended by themselves with a status other than 0
};

// A host that forks from any thread at any moment: `lanes` lanes each run `work` on one fresh thread after
// another, so that threads are always starting, doing their first calls and ending, while `children`
// children are forked, `forkers` at a time, each from a fresh thread. A child runs `child`, ends with its
// answer as its status, and is killed when it has not ended after 10 s.
ForkedChildren forkWhileBusy(const std::function<void()>& work, const std::function<int()>& child, int lanes,
                             int forkers, int children);
