#pragma once

#include <optional>
#include <span>

#include <p11-kit/pkcs11.h>

#include "platform/SecKeyAlgorithm.h"

// How one signing mechanism reaches the token session: the key type it needs, the key algorithm it is
// asked as, and the digest the module computes first when the mechanism hashes the data itself.
struct Mechanism {
    CK_MECHANISM_TYPE type;
    CK_KEY_TYPE keyType;
    SecKeyAlgorithm algorithm;
    const char* digest;  // OpenSSL digest name; null when the caller hands over the digest (or DigestInfo)

    static std::span<const Mechanism> all();
    static std::optional<Mechanism> find(CK_MECHANISM_TYPE type);
};
