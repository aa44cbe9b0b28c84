#pragma once

#include <string>
#include <string_view>

#include "platform/Data.h"

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view text);
inline bool isValidUtf8(const Data& data) {
    return isValidUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

// The text with every ill-formed part replaced by U+FFFD, one for each maximal subpart of an ill-formed
// sequence (the Unicode standard's recommended practice, as decoders such as ICU and WHATWG apply it).
// Well-formed text comes back unchanged.
std::string replacingInvalidUtf8(std::string_view text);
