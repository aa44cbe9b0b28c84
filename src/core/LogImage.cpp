#include "core/LogImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/Utf8.h"

namespace {

// Room kept past the text for the lines to come, so that the buffer does not grow to twice the file.
constexpr std::size_t appendRoom = 64 * 1024;

constexpr std::uint64_t highBits = 0x8080808080808080;

std::uint64_t eightBytesAt(std::string_view text, std::size_t position) {
    std::uint64_t bytes;
    std::memcpy(&bytes, text.data() + position, sizeof bytes);
    return bytes;
}

std::size_t nextNonAsciiByte(std::string_view text, std::size_t position) {
    while (position + 8 <= text.size() && (eightBytesAt(text, position) & highBits) == 0) position += 8;
    while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80) ++position;
    return position;
}

// ASCII bytes are whole characters and never continue one, so the text is well-formed UTF-8 exactly when
// each run of non-ASCII bytes is; log text is nearly all ASCII, and skipping it eight bytes at a time
// matters because a whole file read back is checked.
bool isUtf8Text(std::string_view text) {
    for (std::size_t start = nextNonAsciiByte(text, 0); start < text.size();
         start = nextNonAsciiByte(text, start)) {
        std::size_t end = start;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        if (!isValidUtf8(text.substr(start, end - start))) return false;
        start = end;
    }
    return true;
}

// Length of the line break that starts at `position`, 0 when there is none: line feed, vertical tab,
// form feed, carriage return, NEL (U+0085), LINE SEPARATOR (U+2028), PARAGRAPH SEPARATOR (U+2029).
// The text is well-formed UTF-8, so these byte patterns are always those characters.
std::size_t lineBreakLength(std::string_view text, std::size_t position) {
    const auto byte = static_cast<unsigned char>(text[position]);
    if (byte >= 0x0A && byte <= 0x0D) return 1;
    const auto next = [&](std::size_t offset) {
        return position + offset < text.size() ? static_cast<unsigned char>(text[position + offset]) : 0;
    };
    if (byte == 0xC2 && next(1) == 0x85) return 2;
    if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) return 3;
    return 0;
}

// Cheap test that rules out nearly every byte before the full look at a line break.
bool mayStartLineBreak(unsigned char byte) { return (byte >= 0x0A && byte <= 0x0D) || byte == 0xC2 || byte == 0xE2; }

struct LineBreak {
    std::size_t position;  // npos when there is none
    std::size_t length;
};

LineBreak nextLineBreak(std::string_view text, std::size_t from) {
    for (std::size_t position = from; position < text.size(); ++position) {
        if (!mayStartLineBreak(static_cast<unsigned char>(text[position]))) continue;
        if (const std::size_t length = lineBreakLength(text, position)) return {position, length};
    }
    return {std::string_view::npos, 0};
}

// Every line break ends a line, so two breaks in a row ("\r\n" too) hold an empty line between them, and the
// text after the final break (empty when the text ends with one) is the last line. The oldest lines go one
// at a time until what is left is within the cap; the removed byte count leaves out the line breaks. Gives
// where the kept text starts: its size when every line goes.
std::size_t keptTextStart(std::string_view text, std::uintmax_t cap) {
    std::uintmax_t removed = 0;
    std::size_t lineStart = 0;
    for (;;) {
        const LineBreak lineEnd = nextLineBreak(text, lineStart);
        if (lineEnd.position == std::string_view::npos) return text.size();
        removed += lineEnd.position - lineStart;
        lineStart = lineEnd.position + lineEnd.length;
        if (text.size() - removed <= cap) return lineStart;
    }
}

// Whether some byte of the eight is a vertical tab, form feed or carriage return, or is not ASCII: only those
// bytes can begin a line break other than a line feed.
bool mayHoldOtherLineBreak(std::uint64_t bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101;
    const auto holds = [&](std::uint64_t byte) {
        const std::uint64_t zeroWhereEqual = bytes ^ (ones * byte);
        return ((zeroWhereEqual - ones) & ~zeroWhereEqual & highBits) != 0;
    };
    return (bytes & highBits) != 0 || holds(0x0B) || holds(0x0C) || holds(0x0D);
}

// Eight bytes at a time: after a read this scan covers the whole kept mebibyte.
bool hasOnlyLineFeeds(std::string_view text) {
    for (std::size_t start = 0; start < text.size(); start += 8) {
        const std::size_t end = std::min(start + 8, text.size());
        if (end - start == 8 && !mayHoldOtherLineBreak(eightBytesAt(text, start))) continue;
        for (std::size_t position = start; position < end; ++position) {
            const auto byte = static_cast<unsigned char>(text[position]);
            if (byte != '\n' && mayStartLineBreak(byte) && lineBreakLength(text, position) != 0) return false;
        }
    }
    return true;
}

// The lines of the text joined with line feeds: every other line break becomes a line feed.
std::string withLineFeeds(std::string_view text) {
    std::string joined;
    joined.reserve(text.size());
    std::size_t lineStart = 0;
    for (LineBreak lineEnd = nextLineBreak(text, 0); lineEnd.position != std::string_view::npos;
         lineEnd = nextLineBreak(text, lineStart)) {
        joined.append(text.substr(lineStart, lineEnd.position - lineStart));
        joined += '\n';
        lineStart = lineEnd.position + lineEnd.length;
    }
    joined.append(text.substr(lineStart));
    return joined;
}

}  // namespace

LogImage::LogImage(std::string content) : bytes_(std::move(content)) { bytes_.reserve(bytes_.size() + appendRoom); }

// The dropped lines go before the buffer would grow: the image then stays about the file's size.
void LogImage::append(std::string_view line) {
    if (wellFormed_ && !isUtf8Text(line)) wellFormed_ = false;
    if (start_ > 0 && bytes_.size() + line.size() > bytes_.capacity()) compact();
    bytes_.append(line);
}

void LogImage::trim(std::uintmax_t cap) {
    makeWellFormed();
    start_ += keptTextStart(text(), cap);
    normaliseLineBreaks();
    // Erasing the dropped bytes moves the whole kept text: only once they outweigh it, so that each byte is
    // moved about once for every byte dropped.
    if (start_ > size()) compact();
}

// Another writer may have left bytes that are not UTF-8: they are read as U+FFFD, so the file is still
// trimmed rather than left to grow past the cap with every later line refused.
void LogImage::makeWellFormed() {
    if (wellFormed_) return;
    if (!isUtf8Text(text())) {
        bytes_ = replacingInvalidUtf8(text());
        start_ = 0;
        lineFeedsOnlyEnd_ = 0;
    }
    wellFormed_ = true;
}

// Well-formed text ends with a whole character, so no line break spans the end of the text already seen.
void LogImage::normaliseLineBreaks() {
    const std::size_t from = std::max(start_, lineFeedsOnlyEnd_);
    const std::string_view unseen = std::string_view(bytes_).substr(from);
    if (!hasOnlyLineFeeds(unseen)) bytes_.replace(from, std::string::npos, withLineFeeds(unseen));
    lineFeedsOnlyEnd_ = bytes_.size();
}

void LogImage::compact() {
    bytes_.erase(0, start_);
    lineFeedsOnlyEnd_ -= start_;
    start_ = 0;
}
