#pragma once

#include <exception>
#include <new>

#include <openssl/err.h>

#include "pkcs11/Pkcs11Error.h"
#include "platform/OpenSslThreadState.h"
#include "token/ExtensionLogger.h"

// Runs the body of one entry point: its refusal becomes the answer, no exception reaches the caller, and
// the OpenSSL error queue is left empty on both sides, because the host program may use OpenSSL too and
// read that queue as its own. The first entry point is the module's first use of OpenSSL: the host may exit
// while its threads sign.
template <typename Body>
CK_RV guarded(Body body) noexcept {
    OpenSslThreadState::enterThisThread();
    ERR_clear_error();
    CK_RV rv = CKR_GENERAL_ERROR;
    try {
        rv = body();
    } catch (const Pkcs11Error& error) {
        rv = error.rv();
    } catch (const std::bad_alloc&) {
        rv = CKR_HOST_MEMORY;
    } catch (const std::exception& error) {
        try {
            logToConsole(std::string("PKCS#11 call failed: ") + error.what(), __FILE__);
        } catch (...) {
        }
    } catch (...) {
    }
    ERR_clear_error();
    return rv;
}
