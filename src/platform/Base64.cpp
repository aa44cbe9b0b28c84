/*
 * Encodes and decodes standard base64 with padding; decoding looks characters up in a 256-entry
 * table built at compile time from the same alphabet and refuses anything but the canonical form.
 */
#include "platform/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 0..63 for a character of the alphabet, -1 for anything else (the padding sign included).
constexpr std::array<signed char, 256> makeDecodeTable() {
    std::array<signed char, 256> table{};
    for (auto& entry : table) entry = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return table;
}

constexpr std::array<signed char, 256> kDecode = makeDecodeTable();

}  // namespace

std::string base64Encode(const Data& data) {
    std::string text;
    // Each started group of three bytes becomes four characters: 4 bytes reserve (4 + 2) / 3 * 4 =
    // 8.
    text.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // Three bytes make a 24-bit group, read as four 6-bit indexes, most significant first.
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += kAlphabet[(group >> 6) & 0x3F];
        text += kAlphabet[group & 0x3F];
    }
    const std::size_t rest = data.size() - i;
    // One byte left fills the first index and two bits of the second, so 0x4D gives "TQ==".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{data[i]} << 16;
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8);
        text += kAlphabet[(group >> 18) & 0x3F];
        text += kAlphabet[(group >> 12) & 0x3F];
        text += kAlphabet[(group >> 6) & 0x3F];
        text += '=';
    }
    return text;
}

std::optional<Data> base64Decode(std::string_view text) {
    // Only whole groups of four are taken, so unpadded text is refused.
    if (text.size() % 4 != 0) return std::nullopt;
    Data data;
    data.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            const char c = text[i + j];
            if (c == '=') {
                // Padding only in the last group, only in its last two places, and nothing but padding after it.
                if (!last || j < 2) return std::nullopt;
                ++padding;
                // A padding place counts as zero, so the group arithmetic below stays the same.
                values[j] = 0;
                continue;
            }
            // A character after '=', as in "TQ=A", is refused.
            if (padding > 0) return std::nullopt;
            const int value = kDecode[static_cast<unsigned char>(c)];
            if (value < 0) return std::nullopt;
            values[j] = value;
        }
        const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                    (static_cast<std::uint32_t>(values[1]) << 12) |
                                    (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
        // The bits that the padding leaves over must be zero (the canonical form).
        if (padding == 1 && (values[2] & 0x03) != 0) return std::nullopt;
        // With two padding signs only eight bits are kept, so the low four bits of the second
        // index must be zero: "TR==" is refused where "TQ==" is not.
        if (padding == 2 && (values[1] & 0x0F) != 0) return std::nullopt;
        data.push_back(static_cast<std::uint8_t>(group >> 16));
        // One padding sign drops the group's last byte, two drop its last two.
        if (padding < 2) data.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) data.push_back(static_cast<std::uint8_t>(group));
    }
    return data;
}
