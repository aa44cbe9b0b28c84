#include "platform/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace {

// Length of the sequence that starts with `lead` and the allowed range of its second byte; 0 when
// `lead` cannot start a sequence.
struct Lead {
    int length;
    std::uint8_t secondLow;
    std::uint8_t secondHigh;
};

Lead leadOf(std::uint8_t lead) {
    if (lead < 0x80) return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

namespace {

// How many bytes from `i` on form a well-formed sequence, or, when they do not, the length of the maximal
// subpart of one (at least 1), as a negative number.
int sequenceAt(const std::uint8_t* bytes, std::size_t size, std::size_t i) {
    const Lead lead = leadOf(bytes[i]);
    if (lead.length == 0) return -1;
    for (int k = 1; k < lead.length; ++k) {
        if (i + static_cast<std::size_t>(k) >= size) return -k;
        const std::uint8_t low = k == 1 ? lead.secondLow : 0x80;
        const std::uint8_t high = k == 1 ? lead.secondHigh : 0xBF;
        if (bytes[i + k] < low || bytes[i + k] > high) return -k;
    }
    return lead.length;
}

}  // namespace

std::string replacingInvalidUtf8(std::string_view text) {
    if (isValidUtf8(text)) return std::string(text);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::string result;
    result.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const int length = sequenceAt(bytes, text.size(), i);
        if (length > 0) {
            result.append(text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        } else {
            result.append("\xEF\xBF\xBD");
            i += static_cast<std::size_t>(-length);
        }
    }
    return result;
}

bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        Lead lead = leadOf(bytes[i]);
        if (lead.length == 0 || i + static_cast<std::size_t>(lead.length) > size) return false;
        if (lead.length > 1 && (bytes[i + 1] < lead.secondLow || bytes[i + 1] > lead.secondHigh)) return false;
        for (int k = 2; k < lead.length; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += static_cast<std::size_t>(lead.length);
    }
    return true;
}
