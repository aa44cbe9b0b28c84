#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The parts of an absolute address as written (RFC 3986), for addresses of any scheme, including the
// application's own callback scheme. Nothing is normalised: scheme and host compare as they were written.
struct URLComponents {
    using QueryItems = std::vector<std::pair<std::string, std::string>>;

    std::string scheme;
    std::string host;
    std::string path;
    std::optional<std::string> query;     // without the "?", still encoded
    std::optional<std::string> fragment;  // without the "#"

    // Absent when the text has no scheme followed by "://" and a host.
    static std::optional<URLComponents> parse(std::string_view text);

    // The query's names and values, decoded as a form ("+" is a blank), in the order written.
    QueryItems queryItems() const;
    // The first value of the named query item.
    std::optional<std::string> queryValue(std::string_view name) const;

    // Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") as "%XX".
    static std::string percentEncoded(std::string_view text);
    // application/x-www-form-urlencoded: as percentEncoded, but a blank becomes "+".
    static std::string formEncoded(std::string_view text);
    // The reverse of formEncoded; a "%" not followed by two hexadecimal digits stays as it is.
    static std::string formDecoded(std::string_view text);
    // "name=value" pairs, each part form-encoded, joined by "&".
    static std::string formBody(const QueryItems& items);
};
