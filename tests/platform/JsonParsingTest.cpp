/*
 * Checks that parseJson refuses text nested deeper than maximumJsonDepth in both of its modes:
 * with false it returns a discarded value, and by default it throws nlohmann::json::parse_error.
 * It also checks that parsing bytes from dataFromString gives the same result as parsing the text.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/JsonParsing.h"

namespace {

// Builds depth opening brackets, then the inside text, then depth closing ones, so nested(3, "x")
// is "[[[x]]]".
std::string nested(std::size_t depth, const std::string& inside = "") {
    return std::string(depth, '[') + inside + std::string(depth, ']');
}

TEST(JsonParsingTest, NestingBeyondTheBoundIsMalformed) {
    struct Case {
        std::string name;
        std::string text;
        bool accepted;
    };
    // Brackets inside string values must not count toward depth, even after an escaped quote, and
    // a "]" inside a string must not lower it. The "deep again" case wraps
    // nested(maximumJsonDepth) in one more array, so it sits one level past the bound.
    const Case cases[] = {
        {"at the bound", nested(maximumJsonDepth), true},
        {"one level deeper", nested(maximumJsonDepth + 1), false},
        {"objects and arrays count alike", std::string(maximumJsonDepth / 2, '[') + std::string(maximumJsonDepth / 2, '{') +
                                               "\"x\":{}" + std::string(maximumJsonDepth / 2, '}') +
                                               std::string(maximumJsonDepth / 2, ']'),
         false},
        {"a hundred thousand levels", nested(100000), false},
        {"brackets inside strings", "{\"a\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}", true},
        {"deep again after a string", "[\"]\"," + nested(maximumJsonDepth) + "]", false},
        {"a sound document", R"({"tokens":[{"instanceID":"a|b|c","keychainItems":[]}]})", true},
        {"malformed but shallow", R"({"tokens":[)", false},
    };
    for (const Case& c : cases) {
        // The same text goes through both modes: a discarded value must match a throw, and a
        // successful parse must match no throw.
        EXPECT_EQ(!parseJson(c.text, false).is_discarded(), c.accepted) << c.name;
        if (c.accepted)
            EXPECT_NO_THROW(parseJson(c.text)) << c.name;
        else
            EXPECT_THROW(parseJson(c.text), nlohmann::json::parse_error) << c.name;
    }
}

TEST(JsonParsingTest, BytesReadLikeText) {
    const std::string text = R"({"answer":[1,2,3]})";
    EXPECT_EQ(parseJson(dataFromString(text)), nlohmann::json::parse(text));
    EXPECT_TRUE(parseJson(dataFromString(nested(maximumJsonDepth + 1)), false).is_discarded());
}

}  // namespace
