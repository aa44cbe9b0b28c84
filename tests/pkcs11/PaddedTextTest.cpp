/*
 * Checks copyPadded against a table of cases. Short text is filled out with blanks and long text
 * is cut. A multibyte UTF-8 character that would cross the field's end is left out, and its room
 * is blanked.
 */
#include <gtest/gtest.h>

#include "pkcs11/PaddedText.h"

namespace {

TEST(PaddedTextTest, fillsTheFieldWithBlanksAndCutsOnACharacterBoundary) {
    struct Row {
        std::string text;
        std::size_t width;
        std::string expected;
    };
    const Row rows[] = {
        {"Ana", 6, "Ana   "},
        {"", 3, "   "},
        {"exactly8", 8, "exactly8"},
        {"much too long", 4, "much"},
        {"Ibáñez", 4, "Ib\xC3\xA1"},
        {"Ibáñez", 3, "Ib "},
        {"Ibáñez", 5, "Ib\xC3\xA1 "},
        {"a\xE2\x82\xAC", 3, "a  "},
        {"a\xF0\x9F\x94\x91", 4, "a   "},
    };
    for (const Row& row : rows) {
        // The field starts as NUL bytes, so any byte copyPadded leaves unwritten makes the
        // comparison fail.
        std::string field(row.width, '\0');
        copyPadded(row.text, reinterpret_cast<unsigned char*>(field.data()), row.width);
        EXPECT_EQ(field, row.expected) << row.text << " in " << row.width;
    }
}

}  // namespace
