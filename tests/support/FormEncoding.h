#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Name and value pairs in the order a form or a query gives them.
using FormFields = std::vector<std::pair<std::string, std::string>>;

// Percent-escapes every byte but the unreserved characters of RFC 3986.
std::string percentEncode(std::string_view text);
// Undoes percent escapes; with plusIsSpace, "+" reads as a blank, as in a form body or a query.
std::string percentDecode(std::string_view text, bool plusIsSpace);
// "a=1&b=2" with each name and value escaped, as a browser submits a form.
std::string formEncode(const FormFields& fields);
std::string formDecodeValue(std::string_view text);
FormFields formDecode(std::string_view text);

// Escapes the five characters that matter in HTML text and attribute values, and reads them back.
std::string htmlEscape(std::string_view text);
std::string htmlUnescape(std::string_view text);
