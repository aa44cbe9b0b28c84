#pragma once

#include <cstddef>
#include <string>

// Writes text into a fixed-width PKCS#11 field: blank padded, never NUL terminated, and cut on a UTF-8
// character boundary so that a long label never ends in half a character.
void copyPadded(const std::string& text, unsigned char* field, std::size_t width);
