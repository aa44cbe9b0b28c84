#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Base64.h"

namespace {

struct Valid {
    std::string text;
    std::string bytes;
};

// RFC 4648 section 10, plus bytes of every value.
const Valid kValid[] = {
    {"", ""},
    {"Zg==", "f"},
    {"Zm8=", "fo"},
    {"Zm9v", "foo"},
    {"Zm9vYg==", "foob"},
    {"Zm9vYmE=", "fooba"},
    {"Zm9vYmFy", "foobar"},
    {"AAECA/7/", std::string("\x00\x01\x02\x03\xfe\xff", 6)},
    {"+/+/", "\xfb\xff\xbf"},
};

TEST(Base64Test, EncodesAndDecodesTheRfc4648Vectors) {
    for (const auto& row : kValid) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(base64Encode(dataFromString(row.bytes)), row.text);
        const auto decoded = base64Decode(row.text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, dataFromString(row.bytes));
    }
}

TEST(Base64Test, RoundTripsEveryLengthAndByte) {
    Data data;
    for (int length = 0; length < 300; ++length) {
        const auto decoded = base64Decode(base64Encode(data));
        ASSERT_TRUE(decoded.has_value()) << length;
        ASSERT_EQ(*decoded, data) << length;
        data.push_back(static_cast<std::uint8_t>((length * 131 + 7) & 0xFF));
    }
}

TEST(Base64Test, RejectsAnythingButTheStrictForm) {
    const std::string invalid[] = {
        "Zg",          // length not a multiple of 4
        "Zg=",         // same
        "Zm9vY",       // same
        "Zg==\n",      // line break
        "Zm9v\nYmFy",  // line break inside
        " Zm9v",       // blank
        "Zm 9v",       // blank inside
        "Zm9v\t",      // tab
        "Zg==Zg==",    // padding in the middle
        "Z===",        // three padding signs
        "====",        // padding only
        "=Zm9",        // padding first
        "Zm=v",        // padding before a character
        "Zh==",        // non-canonical: the last character leaves bits set
        "Zm9=",        // non-canonical: the last character leaves bits set
        "Zm9v-_==",    // URL-safe alphabet
        "Zm9v*A==",    // not in the alphabet
        std::string("Zm9v\0AAA", 8),  // NUL
        "Zm9v\xc3\xa9=",              // non-ASCII
    };
    for (const auto& text : invalid) {
        EXPECT_FALSE(base64Decode(text).has_value()) << '"' << text << '"';
    }
}

}  // namespace
