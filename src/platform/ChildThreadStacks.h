#pragma once

// glibc (2.36 here) can give a thread made in a forked child a stack whose thread-local blocks were already
// freed. pthread_create reuses a cached stack: it puts the stack back among those in use, releases its lock,
// and only then frees the blocks of the stack's previous thread. A fork in that moment hands the child the
// stack, as a cached one, with the freed blocks still recorded in it; the child's next thread on that stack
// frees them again, and the heap is corrupted (a host's child then aborts with "double free or corruption"
// once it has started a thread of ours). Every host that makes threads while another of its threads forks
// can meet this, and the plug-in makes threads in the child (its logging queue, its socket queue, the
// resolvers of asio and libcurl).
//
// In the child, threads made without a stack size of their own get a stack one page larger than the
// parent's default, so that no stack of the parent's default size, the one that a fork may have caught half
// reused, is ever taken from the cache again.
class ChildThreadStacks {
public:
    // A fork handler for the child: runs before anything in the child can make a thread.
    static void avoidStacksOfParent();
};
