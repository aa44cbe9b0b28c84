/*
 * Turns the content of a DER character-string element into UTF-8 text. The element's universal tag
 * number picks a character width. UTF-8 content is validated and copied as it stands. Fixed-width
 * content is read in big-endian code units, each checked to be a Unicode scalar value and encoded
 * again as UTF-8. Any failure gives no text at all, never a part of it.
 */
#include "platform/DerText.h"

#include <cstdint>

#include "platform/Utf8.h"

namespace {

// Universal tag numbers of the string types that convert; the enumerator values are the tag
// numbers compared in characterWidth.
enum class StringTag : std::uint32_t {
    utf8 = 12,
    numeric = 18,
    printable = 19,
    t61 = 20,
    ia5 = 22,
    visible = 26,
    universal = 28,
    bmp = 30,
};

// How many big-endian bytes make one character; 0 for UTF-8; absent for a tag that is no string OpenSSL converts.
std::optional<std::size_t> characterWidth(std::uint32_t tagNumber) {
    // Any tag number converts to this enum; one that is not listed falls through to the absent
    // result below.
    switch (static_cast<StringTag>(tagNumber)) {
    case StringTag::utf8: return 0;
    case StringTag::numeric:
    case StringTag::printable:
    case StringTag::t61:
    case StringTag::ia5:
    case StringTag::visible: return 1;
    case StringTag::bmp: return 2;
    case StringTag::universal: return 4;
    }
    return std::nullopt;
}

bool isScalarValue(std::uint32_t codePoint) {
    return codePoint <= 0x10FFFF && (codePoint < 0xD800 || codePoint > 0xDFFF);
}

// Encodes one scalar value in one to four bytes by its range, e.g. U+00E9 gives 0xC0|(0xE9>>6) =
// 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void appendUtf8(std::string& text, std::uint32_t codePoint) {
    const auto byte = [](std::uint32_t bits) { return static_cast<char>(bits); };
    if (codePoint < 0x80) {
        text += byte(codePoint);
    } else if (codePoint < 0x800) {
        text += byte(0xC0 | (codePoint >> 6));
        text += byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += byte(0xE0 | (codePoint >> 12));
        text += byte(0x80 | ((codePoint >> 6) & 0x3F));
        text += byte(0x80 | (codePoint & 0x3F));
    } else {
        text += byte(0xF0 | (codePoint >> 18));
        text += byte(0x80 | ((codePoint >> 12) & 0x3F));
        text += byte(0x80 | ((codePoint >> 6) & 0x3F));
        text += byte(0x80 | (codePoint & 0x3F));
    }
}

std::optional<std::string> fromCodeUnits(DerReader::Bytes content, std::size_t width) {
    // Three bytes of a BMPString (width 2) leave half a character, so they are refused.
    if (content.size() % width != 0) return std::nullopt;
    std::string text;
    text.reserve(content.size());
    for (std::size_t start = 0; start < content.size(); start += width) {
        std::uint32_t codePoint = 0;
        for (std::size_t index = start; index < start + width; ++index) codePoint = (codePoint << 8) | content[index];
        if (!isScalarValue(codePoint)) return std::nullopt;
        appendUtf8(text, codePoint);
    }
    return text;
}

}  // namespace

std::optional<std::string> utf8FromDerString(const DerReader::Element& element) {
    // Only primitive universal elements are read as text; a constructed string is refused rather
    // than reassembled.
    if (element.tag.tagClass != DerReader::TagClass::universal || element.tag.constructed) return std::nullopt;
    const std::optional<std::size_t> width = characterWidth(element.tag.number);
    if (!width) return std::nullopt;
    if (*width > 0) return fromCodeUnits(element.content, *width);
    const std::string text(element.content.begin(), element.content.end());
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}
