#include "platform/JsonParsing.h"

#include <optional>
#include <string>

namespace {

// The byte offset of the bracket that opens a level deeper than the bound, or nothing. Brackets inside
// strings do not count; text that is not JSON at all is left for the parser to refuse.
std::optional<std::size_t> tooDeepAt(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t position = 0; position < text.size(); ++position) {
        const char character = text[position];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == '\\')
                escaped = true;
            else if (character == '"')
                inString = false;
            continue;
        }
        if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > maximumJsonDepth) return position;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

nlohmann::json parseJson(std::string_view text, bool allowExceptions) {
    if (const auto position = tooDeepAt(text)) {
        if (!allowExceptions) return nlohmann::json(nlohmann::json::value_t::discarded);
        throw nlohmann::json::parse_error::create(
            101, *position + 1, "nesting deeper than " + std::to_string(maximumJsonDepth) + " levels", nullptr);
    }
    return nlohmann::json::parse(text, nullptr, allowExceptions);
}

nlohmann::json parseJson(const Data& bytes, bool allowExceptions) {
    return parseJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), allowExceptions);
}
