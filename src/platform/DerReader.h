#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Reads DER elements one after another from a byte range. Only definite lengths in their shortest form are
// read, and no element reaches past the range; an element that breaks either rule is never read.
class DerReader {
public:
    using Bytes = std::span<const std::uint8_t>;

    enum class TagClass : std::uint8_t { universal, application, contextSpecific, privateUse };

    struct Tag {
        TagClass tagClass;
        bool constructed;
        std::uint32_t number;

        bool operator==(const Tag&) const = default;
    };

    struct Element {
        Tag tag;
        Bytes encoding;  // tag, length and content
        Bytes content;
    };

    static constexpr Tag integer{TagClass::universal, false, 2};
    static constexpr Tag bitString{TagClass::universal, false, 3};
    static constexpr Tag objectIdentifier{TagClass::universal, false, 6};
    static constexpr Tag sequence{TagClass::universal, true, 16};
    static constexpr Tag set{TagClass::universal, true, 17};
    static constexpr Tag contextSpecific(std::uint32_t number, bool constructed) {
        return {TagClass::contextSpecific, constructed, number};
    }

    explicit DerReader(Bytes input) : rest_(input) {}

    // The next element; absent, and nothing read, at the end of the range or when the element is not well formed.
    std::optional<Element> next();
    // The next element when it has this tag; absent, and nothing read, otherwise.
    std::optional<Element> next(Tag tag);
    bool atEnd() const { return rest_.empty(); }

    // Whether an INTEGER's content is a number in its shortest two's complement form.
    static bool isShortestInteger(Bytes content);

private:
    Bytes rest_;
};
