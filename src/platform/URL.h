#pragma once

#include <optional>
#include <string>
#include <utility>

// An address that parses as an absolute URL of a scheme the HTTP session can fetch.
class URL {
public:
    // Absent when the text is not such an address.
    static std::optional<URL> fromString(const std::string& text);
    const std::string& absoluteString() const { return text_; }

private:
    explicit URL(std::string text) : text_(std::move(text)) {}
    std::string text_;
};
