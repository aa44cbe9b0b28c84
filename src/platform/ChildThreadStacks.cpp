#include "platform/ChildThreadStacks.h"

#include <pthread.h>
#include <unistd.h>

#include <cstddef>

// glibc resets the lock of the default attributes in the child before the fork handlers run, so reading and
// setting them here cannot wait for a thread of the parent.
void ChildThreadStacks::avoidStacksOfParent() {
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0) return;
    std::size_t size = 0;
    const long page = sysconf(_SC_PAGESIZE);
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && page > 0 &&
        pthread_attr_setstacksize(&attributes, size + static_cast<std::size_t>(page)) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
}
