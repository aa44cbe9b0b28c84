#include <optional>
#include <string>

#include <openssl/asn1.h>

#include <gtest/gtest.h>

#include "platform/DerText.h"

namespace {

std::optional<std::string> openSslText(int type, const std::string& bytes) {
    std::unique_ptr<ASN1_STRING, decltype(&ASN1_STRING_free)> string(ASN1_STRING_type_new(type), ASN1_STRING_free);
    ASN1_STRING_set(string.get(), bytes.data(), static_cast<int>(bytes.size()));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, string.get());
    if (length < 0) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::optional<std::string> ownText(DerReader::Tag tag, const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    return utf8FromDerString(DerReader::Element{tag, {}, DerReader::Bytes(data, bytes.size())});
}

DerReader::Tag universal(int number) {
    return {DerReader::TagClass::universal, false, static_cast<std::uint32_t>(number)};
}

// Every string type against every kind of content that converts for some type and not for another.
TEST(DerTextTest, ConvertsAsOpenSslConvertsEveryStringType) {
    const int types[] = {V_ASN1_UTF8STRING,      V_ASN1_PRINTABLESTRING, V_ASN1_IA5STRING,     V_ASN1_NUMERICSTRING,
                         V_ASN1_VISIBLESTRING,   V_ASN1_T61STRING,       V_ASN1_BMPSTRING,     V_ASN1_UNIVERSALSTRING,
                         V_ASN1_OCTET_STRING,    V_ASN1_VIDEOTEXSTRING,  V_ASN1_GRAPHICSTRING, V_ASN1_GENERALSTRING,
                         V_ASN1_OBJECT_DESCRIPTOR};
    const std::string contents[] = {
        std::string(),
        "Ana P\xC3\xA9rez",                          // UTF-8
        "Espa\xF1" "a",                              // Latin-1
        std::string("a\0b", 3),                      // an inner NUL
        "\xF0\x9D\x84\x9E",                          // UTF-8 beyond the BMP; as UCS-4 past U+10FFFF
        "\xC0\xAF",                                  // an overlong form
        "\xED\xA0\x80",                              // a surrogate in UTF-8
        "\xF4\x90\x80\x80",                          // UTF-8 past U+10FFFF
        "\xC3",                                      // a cut sequence; an odd number of UCS-2 bytes
        std::string("\x00\xD1\x00\x61", 4),          // UCS-2 "Ña"; UCS-4 U+D10061
        std::string("\x20\xAC", 2),                  // UCS-2 euro sign
        std::string("\xD8\x00", 2),                  // a UCS-2 surrogate
        std::string("\xFF\xFF", 2),                  // UCS-2 U+FFFF
        std::string("\x00\x01\xD1\x1E", 4),          // UCS-4 U+1D11E
        std::string("\x00\x00\xDF\xFF", 4),          // a UCS-4 surrogate
        std::string("\x00\x11\x00\x00", 4),          // UCS-4 past U+10FFFF
        std::string("\x00\x00\x00\x41\x00\x00", 6),  // six bytes: whole UCS-2, not whole UCS-4
    };
    for (int type : types) {
        for (const std::string& content : contents) {
            SCOPED_TRACE("type " + std::to_string(type) + ", content of " + std::to_string(content.size()) + " bytes");
            EXPECT_EQ(ownText(universal(type), content), openSslText(type, content));
        }
    }
}

TEST(DerTextTest, OnlyPrimitiveUniversalStringsAreText) {
    for (DerReader::Tag tag : {DerReader::Tag{DerReader::TagClass::universal, true, V_ASN1_UTF8STRING},
                               DerReader::contextSpecific(V_ASN1_UTF8STRING, false),
                               DerReader::Tag{DerReader::TagClass::application, false, V_ASN1_PRINTABLESTRING}})
        EXPECT_FALSE(ownText(tag, "Ana"));
    EXPECT_EQ(ownText(universal(V_ASN1_UTF8STRING), "Ana"), "Ana");
}

}  // namespace
