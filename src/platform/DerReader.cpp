#include "platform/DerReader.h"

namespace {

using Bytes = DerReader::Bytes;

// Tag numbers from 31 on take base-128 digits after the first byte; four digits reach far past any tag an
// X.509 certificate uses.
constexpr int maxTagDigits = 4;
// A longer length could not describe any input held in memory here.
constexpr std::size_t maxLengthBytes = 4;

std::optional<std::uint32_t> highTagNumber(Bytes input, std::size_t& offset) {
    std::uint32_t number = 0;
    for (int digits = 0; digits < maxTagDigits && offset < input.size(); ++digits) {
        const std::uint8_t digit = input[offset++];
        if (digits == 0 && digit == 0x80) return std::nullopt;  // a leading zero digit
        number = (number << 7) | (digit & 0x7Fu);
        if ((digit & 0x80) == 0) return number >= 0x1F ? std::optional(number) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<DerReader::Tag> tagAt(Bytes input, std::size_t& offset) {
    if (offset >= input.size()) return std::nullopt;
    const std::uint8_t first = input[offset++];
    DerReader::Tag tag{static_cast<DerReader::TagClass>(first >> 6), (first & 0x20) != 0, first & 0x1Fu};
    if (tag.number != 0x1F) return tag;
    const std::optional<std::uint32_t> number = highTagNumber(input, offset);
    if (!number) return std::nullopt;
    tag.number = *number;
    return tag;
}

// 0x80 announces an indefinite length, which DER forbids, as it forbids leading zero bytes and the long form
// for lengths below 128.
std::optional<std::size_t> lengthAt(Bytes input, std::size_t& offset) {
    if (offset >= input.size()) return std::nullopt;
    const std::uint8_t first = input[offset++];
    if (first < 0x80) return first;
    const std::size_t count = first & 0x7Fu;
    if (count == 0 || count > maxLengthBytes || count > input.size() - offset || input[offset] == 0)
        return std::nullopt;
    std::size_t length = 0;
    for (std::size_t index = 0; index < count; ++index) length = (length << 8) | input[offset++];
    if (length < 0x80) return std::nullopt;
    return length;
}

}  // namespace

std::optional<DerReader::Element> DerReader::next() {
    std::size_t offset = 0;
    const std::optional<Tag> tag = tagAt(rest_, offset);
    const std::optional<std::size_t> length = tag ? lengthAt(rest_, offset) : std::nullopt;
    if (!length || *length > rest_.size() - offset) return std::nullopt;
    const Element element{*tag, rest_.first(offset + *length), rest_.subspan(offset, *length)};
    rest_ = rest_.subspan(offset + *length);
    return element;
}

std::optional<DerReader::Element> DerReader::next(Tag tag) {
    DerReader ahead = *this;
    const std::optional<Element> element = ahead.next();
    if (!element || element->tag != tag) return std::nullopt;
    *this = ahead;
    return element;
}

// Nine leading bits alike would leave a shorter form of the same number.
bool DerReader::isShortestInteger(Bytes content) {
    if (content.empty()) return false;
    if (content.size() == 1) return true;
    return !(content[0] == 0x00 && content[1] < 0x80) && !(content[0] == 0xFF && content[1] >= 0x80);
}
