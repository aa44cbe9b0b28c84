/*
 * Initialises OpenSSL once per process, without its exit handler, ignoring the result.
 */
#include "platform/CryptoLibrary.h"

#include <openssl/crypto.h>

void initializeCryptoLibraryWithoutExitCleanup() {
    static const bool initialized = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    static_cast<void>(initialized);
}
