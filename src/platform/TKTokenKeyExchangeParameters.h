#pragma once

#include <cstddef>

#include "platform/Data.h"

// What a key exchange request carries besides the other party's public key.
struct TKTokenKeyExchangeParameters {
    std::size_t requestedSize = 0;
    Data sharedInfo;
};
