#pragma once

// Held while a thread of ours is inside a library that keeps process-wide state under locks of its own and
// has no fork handlers: ICU (its caches, its one-time initialisations, its mutexes), the C library's
// time-zone functions (localtime_r, gmtime_r and tzset share one lock that glibc does not reset in a child),
// OpenSSL's list of threads and its random generators.
// fork() waits until no thread of ours is in such a section, so a forked child never finds one of those locks
// held, or a cache entry half made, by a thread that it does not have. A section holds only short work in
// memory (a fork waits for it), and never encloses another.
class ForkSafeSection {
public:
    ForkSafeSection();
    ~ForkSafeSection();
    ForkSafeSection(const ForkSafeSection&) = delete;
    ForkSafeSection& operator=(const ForkSafeSection&) = delete;
};
