#pragma once

#include <optional>
#include <string>

#include "platform/DerReader.h"

// An ASN.1 character string's text in UTF-8, as OpenSSL's ASN1_STRING_to_UTF8 gives it: a UTF8String as it
// stands; PrintableString, IA5String, NumericString, VisibleString and T61String byte by byte as Latin-1;
// BMPString as UCS-2 and UniversalString as UCS-4, both big-endian. Absent for any other element, and for text
// that does not convert: ill-formed UTF-8, a surrogate or a code point past U+10FFFF, a length that is not a
// whole number of characters.
std::optional<std::string> utf8FromDerString(const DerReader::Element& element);
