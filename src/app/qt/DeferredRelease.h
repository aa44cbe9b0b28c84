#pragma once

#include <memory>

// Keeps what a screen or a table lets go of until the event being handled has returned. An alert runs a
// nested event loop, in which a timer or a notification may replace the screen, or the rows, whose handler
// opened the alert; what they let go of then lives on until the last alert has closed and control is back
// in the outer loop, so that the handler can still read what it stands on once the alert returns.
class DeferredRelease {
public:
    static void release(std::shared_ptr<void> held);

    // Marks a nested event loop for as long as it runs.
    class NestedLoop {
    public:
        NestedLoop();
        ~NestedLoop();
        NestedLoop(const NestedLoop&) = delete;
        NestedLoop& operator=(const NestedLoop&) = delete;
    };
};
