/*
 * Checks a DER reader over byte buffers. next() reads one tag-length-value element and returns
 * views into the input. Given a tag, next() reads only on a match, and atEnd() reports when the
 * input is used up. Ill-formed encodings must read nothing, and a non-empty input must then not
 * count as at its end. isShortestInteger applies DER's minimal-encoding rule to INTEGER content.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Data.h"
#include "platform/DerReader.h"

namespace {

using Tag = DerReader::Tag;
using TagClass = DerReader::TagClass;

Data repeated(std::size_t count, std::uint8_t byte) { return Data(count, byte); }

// Builds an element from a header and a content block, for cases whose content is too long to
// write out.
Data joined(const Data& head, const Data& tail) {
    Data bytes = head;
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

TEST(DerReaderTest, ReadsTagClassConstructionNumberAndContent) {
    struct Case {
        std::string name;
        Data input;
        Tag tag;
        std::size_t headerSize;
    };
    // Worked headers: 0x5F is application class, primitive, with the number in the next byte, 0x1F
    // = 31, so 3 bytes; 0xFF is private and constructed, then 0x81 0x00 gives 1 * 128 + 0 = 128,
    // so 4; 0x81 0x80 is a one-byte length of 128, and 0x82 0x01 0x00 is 256.
    const Case cases[] = {
        {"an INTEGER", {0x02, 0x01, 0x05}, DerReader::integer, 2},
        {"an empty SEQUENCE", {0x30, 0x00}, DerReader::sequence, 2},
        {"a constructed context tag", {0xA3, 0x03, 0x02, 0x01, 0x00}, DerReader::contextSpecific(3, true), 2},
        {"a primitive context tag", {0x81, 0x01, 0x00}, DerReader::contextSpecific(1, false), 2},
        {"an application tag past 30", {0x5F, 0x1F, 0x00}, {TagClass::application, false, 31}, 3},
        {"a private tag of two digits", {0xFF, 0x81, 0x00, 0x00}, {TagClass::privateUse, true, 128}, 4},
        {"a long length", joined({0x04, 0x81, 0x80}, repeated(128, 7)), {TagClass::universal, false, 4}, 3},
        {"a two-byte length", joined({0x04, 0x82, 0x01, 0x00}, repeated(256, 7)), {TagClass::universal, false, 4}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DerReader reader(c.input);
        const auto element = reader.next();
        ASSERT_TRUE(element);
        EXPECT_EQ(element->tag, c.tag);
        // Comparing addresses shows encoding and content point into the caller's buffer rather
        // than into copies.
        EXPECT_EQ(element->encoding.data(), c.input.data());
        EXPECT_EQ(element->encoding.size(), c.input.size());
        EXPECT_EQ(element->content.data(), c.input.data() + c.headerSize);
        EXPECT_EQ(element->content.size(), c.input.size() - c.headerSize);
        EXPECT_TRUE(reader.atEnd());
    }
}

TEST(DerReaderTest, ReadsNothingThatIsNotWellFormedDer) {
    struct Case {
        std::string name;
        Data input;
    };
    // Several cases fail only on DER's shortest-form rules: 0x81 0x05 could be written as 0x05,
    // 0x82 0x00 0x80 has a zero leading byte, the long tag form is for numbers from 31, and 0x80
    // cannot lead a tag number's digits.
    const Case cases[] = {
        {"no tag", {}},
        {"no length", {0x04}},
        {"content past the end", {0x04, 0x02, 0x00}},
        {"a long length past the end", {0x04, 0x81, 0x80, 0x00}},
        {"an indefinite length", {0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}},
        {"a length with too many bytes", {0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"the reserved length byte", {0x04, 0xFF}},
        {"a length's bytes cut short", {0x04, 0x82, 0x01}},
        {"a long form below 128", joined({0x04, 0x81, 0x05}, repeated(5, 0))},
        {"a length with a leading zero", joined({0x04, 0x82, 0x00, 0x80}, repeated(128, 0))},
        {"a tag's digits cut short", {0x1F, 0x81}},
        {"a tag number below 31 in the long form", {0x1F, 0x1E, 0x00}},
        {"a tag number with a leading zero digit", {0x1F, 0x80, 0x20, 0x00}},
        {"a tag number of five digits", {0x1F, 0x81, 0x80, 0x80, 0x80, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DerReader reader(c.input);
        EXPECT_FALSE(reader.next());
        // After a failed read, only empty input counts as at its end, so a bad element is not
        // skipped.
        EXPECT_EQ(reader.atEnd(), c.input.empty());
    }
}

TEST(DerReaderTest, ReadsElementsInTurnAndATagOnlyWhenItMatches) {
    const Data input{0x02, 0x01, 0x01, 0x30, 0x03, 0x06, 0x01, 0x2A};
    DerReader reader(input);
    // A tag mismatch reads nothing and does not use up the INTEGER, so the next call asking for an
    // INTEGER still gets it.
    EXPECT_FALSE(reader.next(DerReader::sequence));
    const auto integer = reader.next(DerReader::integer);
    ASSERT_TRUE(integer);
    EXPECT_EQ(Data(integer->content.begin(), integer->content.end()), Data{0x01});
    EXPECT_FALSE(reader.atEnd());
    const auto sequence = reader.next(DerReader::sequence);
    ASSERT_TRUE(sequence);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.next());
    // The inner reader works on the sequence's content view: 0x06 0x01 0x2A is an OBJECT
    // IDENTIFIER with one content byte.
    DerReader inner(sequence->content);
    EXPECT_TRUE(inner.next(DerReader::objectIdentifier));
    EXPECT_TRUE(inner.atEnd());
}

TEST(DerReaderTest, AnIntegerIsShortestWithoutNineLeadingBitsAlike) {
    // Empty content is never an integer; a longer one is too long when its first nine bits are
    // equal. Examples: 0x00 0x7F could be 0x7F, and 0xFF 0x80 could be 0x80; but 0x00 0x80 needs
    // its zero to stay positive 128.
    const std::vector<std::pair<Data, bool>> cases = {
        {{}, false},
        {{0x00}, true},
        {{0xFF}, true},
        {{0x00, 0x80}, true},
        {{0xFF, 0x7F}, true},
        {{0x00, 0x7F}, false},
        {{0xFF, 0x80}, false},
        {{0xFF, 0x80, 0x00}, false},
        {{0x00, 0x00, 0x01}, false},
        {{0x7F, 0xFF}, true},
    };
    for (const auto& [content, shortest] : cases) EXPECT_EQ(DerReader::isShortestInteger(content), shortest);
}

}  // namespace
