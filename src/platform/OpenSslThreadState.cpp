#include "platform/OpenSslThreadState.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "platform/CryptoLibrary.h"
#include "platform/ForkSafeSection.h"

namespace {

// Made before, and so ended after, the thread's other objects of ours that may still use OpenSSL as they end.
// OPENSSL_thread_stop() leaves nothing for OpenSSL's own clean-up at the thread's end, which would take the
// lock outside any section.
struct ThreadEntry {
    ThreadEntry() {
        initializeCryptoLibraryWithoutExitCleanup();
        ForkSafeSection section;
        // Makes the thread's error queue, which puts the thread on OpenSSL's list.
        ERR_clear_error();
        // The thread's own random generators are made now too: each is seeded from the process's one under
        // that one's lock, and a TLS handshake on this thread would otherwise make them outside any section.
        RAND_get0_public(nullptr);
        RAND_get0_private(nullptr);
    }
    ~ThreadEntry() {
        ForkSafeSection section;
        OPENSSL_thread_stop();
    }
    ThreadEntry(const ThreadEntry&) = delete;
    ThreadEntry& operator=(const ThreadEntry&) = delete;
};

}  // namespace

void OpenSslThreadState::enterThisThread() { thread_local ThreadEntry entry; }
