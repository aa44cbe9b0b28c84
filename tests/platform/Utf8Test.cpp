/*
 * Runs replacingInvalidUtf8 over a table of named inputs, checking each result against the
 * expected text and checking that the result itself passes isValidUtf8.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Utf8.h"

namespace {

// Each case's expected text repeats this once per ill-formed part, so the number of copies is the
// number of parts the function must find.
const std::string replacement = "\xEF\xBF\xBD";

// One U+FFFD per maximal subpart of an ill-formed sequence, as the Unicode standard recommends.
TEST(Utf8Test, IllFormedPartsBecomeOneReplacementCharacterEach) {
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"ASCII", "plain text", "plain text"},
        {"every length of sequence", "é € 𝄞", "é € 𝄞"},
        {"a Latin-1 byte", "Espa\xF1" "a", "Espa" + replacement + "a"},
        {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"two lone continuation bytes", "\x80\xBF", replacement + replacement},
        {"a truncated sequence at the end", "ab\xE2\x82", "ab" + replacement},
        {"a truncated sequence before ASCII", "\xF0\x9D\x84z", replacement + "z"},
        {"an overlong form", "\xC0\xAF", replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
        {"bytes that never occur", "\xFE\xFF", replacement + replacement},
        {"a header with a stray byte", "Server: caf\xE9 \xE2\x82\xAC", "Server: caf" + replacement + " \xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        // Streaming the name labels a failing check with its case, since the loop alone gives no
        // clue which row failed.
        EXPECT_EQ(replacingInvalidUtf8(c.text), c.expected) << c.name;
        // Checks that the output is well formed on its own, independently of the hand-written
        // expected strings.
        EXPECT_TRUE(isValidUtf8(replacingInvalidUtf8(c.text))) << c.name;
    }
}

}  // namespace
