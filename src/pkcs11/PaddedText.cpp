/*
 * Copies text into a blank-filled fixed-width field, shortening it back to the start of a UTF-8
 * character.
 */
#include "pkcs11/PaddedText.h"

#include <algorithm>
#include <cstring>

namespace {

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::size_t cutLength(const std::string& text, std::size_t width) {
    if (text.size() <= width) return text.size();
    std::size_t length = width;
    while (length > 0 && isContinuationByte(static_cast<unsigned char>(text[length]))) --length;
    return length;
}

}  // namespace

void copyPadded(const std::string& text, unsigned char* field, std::size_t width) {
    std::memset(field, ' ', width);
    const std::size_t length = cutLength(text, width);
    std::copy_n(text.begin(), length, field);
}
