#pragma once

#include <string_view>

#include "platform/Data.h"

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
inline bool isValidUtf8(const Data& data) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}
