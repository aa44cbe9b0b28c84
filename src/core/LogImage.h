#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The diagnostic file's text held in memory while the file is at its cap, where every append trims: the trim
// then works on this copy instead of reading, checking and splitting the whole file again each time.
class LogImage {
public:
    // The file's bytes as read; they need not be UTF-8.
    explicit LogImage(std::string content);

    std::size_t size() const { return bytes_.size() - start_; }
    std::string_view text() const { return std::string_view(bytes_).substr(start_); }

    void append(std::string_view line);

    // The trim before an append that would take the file past the cap: bytes that are not UTF-8 become U+FFFD,
    // the oldest lines go one at a time until the rest is within the cap (each counted without its line
    // break), and every line break left becomes a line feed.
    void trim(std::uintmax_t cap);

private:
    void makeWellFormed();
    void normaliseLineBreaks();
    void compact();

    std::string bytes_;
    // Dropped lines are skipped, not erased: the text starts here, and the bytes before it go now and then.
    std::size_t start_ = 0;
    // From start_ up to here the text is known to hold no line break but line feeds, so a trim only looks at
    // what was appended since the last one.
    std::size_t lineFeedsOnlyEnd_ = 0;
    bool wellFormed_ = false;
};
