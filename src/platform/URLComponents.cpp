/*
 * Splits an absolute address into scheme, host, path, query and fragment by plain string search,
 * without libcurl, so any scheme parses, and encodes or decodes query text as percent escapes or
 * form data. queryItems and queryValue decode the raw query on each call; formBody builds a
 * request body from name-value pairs by encoding each part.
 */
#include "platform/URLComponents.h"

#include <cctype>

namespace {

bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

bool isSchemeCharacter(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Each byte is handled alone, so a multi-byte UTF-8 character becomes one escape per byte; for
// example, '/' (0x2F) gives high digit 2 and low digit F, that is "%2F", and ' ' gives "%20" or,
// for forms, "+".
std::string encoded(std::string_view text, bool blankAsPlus) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            result += c;
        } else if (blankAsPlus && c == ' ') {
            result += '+';
        } else {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

std::optional<std::size_t> schemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::size_t length = 0;
    while (length < text.size() && isSchemeCharacter(static_cast<unsigned char>(text[length]))) ++length;
    if (text.substr(length, 3) != "://") return std::nullopt;
    return length;
}

// The host of an authority: without user information and port; an IPv6 literal keeps its brackets.
std::string hostOf(std::string_view authority) {
    // Everything up to the last '@' is dropped; "user@[::1]:8080" gives "[::1]", "a@b:80" gives
    // "b", and an unclosed '[' keeps the rest of the authority.
    const auto at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    const auto length = schemeLength(text);
    if (!length) return std::nullopt;
    URLComponents components;
    components.scheme = std::string(text.substr(0, *length));
    text.remove_prefix(*length + 3);
    // The fragment is cut off before the query is looked for, so a '?' inside the fragment stays
    // part of it.
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        components.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        components.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    const auto slash = text.find('/');
    components.host = hostOf(text.substr(0, slash));
    if (slash != std::string_view::npos) components.path = std::string(text.substr(slash));
    if (components.host.empty()) return std::nullopt;
    return components;
}

URLComponents::QueryItems URLComponents::queryItems() const {
    QueryItems items;
    if (!query) return items;
    std::string_view rest = *query;
    while (!rest.empty()) {
        const auto end = rest.find('&');
        const auto item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Empty items from "&&" or a trailing '&' are skipped; an item without '=' gets an empty
        // value.
        if (item.empty()) continue;
        const auto equals = item.find('=');
        const auto value = equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1);
        items.emplace_back(formDecoded(item.substr(0, equals)), formDecoded(value));
    }
    return items;
}

std::optional<std::string> URLComponents::queryValue(std::string_view name) const {
    // Decodes the whole query on each call and answers only the first item with that name.
    for (auto& [key, value] : queryItems())
        if (key == name) return value;
    return std::nullopt;
}

std::string URLComponents::percentEncoded(std::string_view text) { return encoded(text, false); }

std::string URLComponents::formEncoded(std::string_view text) { return encoded(text, true); }

std::string URLComponents::formDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" or "%zz" is copied literally;
        // "a%2Bb+c" decodes to "a+b c".
        const bool escape = text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                            hexValue(text[i + 2]) >= 0;
        if (escape) {
            result += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            result += text[i] == '+' ? ' ' : text[i];
        }
    }
    return result;
}

// {{"a b", "x&y"}} gives "a+b=x%26y".
std::string URLComponents::formBody(const QueryItems& items) {
    std::string body;
    for (const auto& [name, value] : items) {
        if (!body.empty()) body += '&';
        body += formEncoded(name) + "=" + formEncoded(value);
    }
    return body;
}
