#include "platform/ForkSafeSection.h"

#include "platform/ChildThreadStacks.h"

#include <pthread.h>

#include <mutex>

namespace {

// Never destroyed: threads of the host may still log while the process exits.
std::mutex& sectionMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

void enterBeforeFork() { sectionMutex().lock(); }
void leaveAfterFork() { sectionMutex().unlock(); }
void leaveInChild() {
    sectionMutex().unlock();
    ChildThreadStacks::avoidStacksOfParent();
}

// Registered as the program or the plug-in is loaded, before the fork handlers that are registered on first
// use: prepare handlers run in the reverse order of registration, so this one runs after the others have
// taken their mutexes, under which a thread may be waiting to enter a section. Child handlers run in the
// order of registration, so the child's stacks are seen to before any later handler can make a thread.
[[maybe_unused]] const int forkHandlersRegistered = pthread_atfork(&enterBeforeFork, &leaveAfterFork, &leaveInChild);

}  // namespace

ForkSafeSection::ForkSafeSection() { sectionMutex().lock(); }

ForkSafeSection::~ForkSafeSection() { sectionMutex().unlock(); }
