/*
 * Percent, form and HTML escaping for the tests. Form fields are joined with '&' and '=' after
 * each side is percent-encoded, and split back apart before each side is percent-decoded. HTML
 * text is escaped and unescaped through one shared entity table.
 */
#include "support/FormEncoding.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace {

bool isUnreserved(unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~'; }

std::optional<int> hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

struct Entity {
    char character;
    std::string_view text;
};

// The apostrophe has two entries: escaping takes the first match, so it writes "&#39;", while
// unescaping accepts either form.
constexpr std::array<Entity, 6> kEntities{
    {{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}, {'\'', "&#x27;"}}};

}  // namespace

std::string percentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            // Each byte becomes two upper-case hex digits, its high nibble then its low one: a
            // blank (0x20) becomes "%20".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsSpace) {
            decoded += ' ';
            continue;
        }
        // A '%' is decoded only when two hex digits follow it; otherwise it is kept as written, so
        // "%4" and "%zz" pass through unchanged.
        const auto high = text[i] == '%' && i + 2 < text.size() ? hexValue(text[i + 1]) : std::nullopt;
        const auto low = high ? hexValue(text[i + 2]) : std::nullopt;
        if (high && low) {
            decoded += static_cast<char>(*high * 16 + *low);
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string formEncode(const FormFields& fields) {
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty()) encoded += '&';
        encoded += percentEncode(name) + "=" + percentEncode(value);
    }
    return encoded;
}

std::string formDecodeValue(std::string_view text) { return percentDecode(text, true); }

FormFields formDecode(std::string_view text) {
    FormFields fields;
    while (!text.empty()) {
        // find gives npos when no '&' is left, and min turns that into the rest of the text;
        // removing end + 1 also drops the '&', capped at the size for the last pair.
        const auto end = std::min(text.find('&'), text.size());
        const std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped. A pair without '='
        // gives the whole pair as the name and an empty value. Repeated names are all kept, in
        // order.
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        const auto name = pair.substr(0, equals);
        const auto value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
        fields.emplace_back(formDecodeValue(name), formDecodeValue(value));
    }
    return fields;
}

std::string htmlEscape(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        const auto* entity =
            std::find_if(kEntities.begin(), kEntities.end(), [c](const Entity& e) { return e.character == c; });
        if (entity == kEntities.end()) {
            escaped += c;
        } else {
            escaped += entity->text;
        }
    }
    return escaped;
}

std::string htmlUnescape(std::string_view text) {
    std::string unescaped;
    for (std::size_t i = 0; i < text.size();) {
        const auto* entity = std::find_if(kEntities.begin(), kEntities.end(),
                                          [&](const Entity& e) { return text.substr(i).starts_with(e.text); });
        if (entity == kEntities.end()) {
            unescaped += text[i++];
        } else {
            unescaped += entity->character;
            i += entity->text.size();
        }
    }
    return unescaped;
}
