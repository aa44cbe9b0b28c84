// Hexadecimal colour texts through the three colour constructors, which share one reading of the text.
#include <gtest/gtest.h>

#include <QColor>
#include <QString>

#include <optional>
#include <ostream>

#include "AppTheme.h"
#include "ColorFromHex.h"
#include "ColorHex.h"

using namespace Vantreo;

namespace {

struct HexCase {
    // The text to read as a colour.
    const char* text;
    // RGB value expected from the text.
    std::optional<QRgb> rgb;  // absent when the text holds no hexadecimal number
};

// Lets failure messages name the case by its quoted text.
std::ostream& operator<<(std::ostream& out, const HexCase& c) { return out << '"' << c.text << '"'; }

class HexColorText : public testing::TestWithParam<HexCase> {};

// Presence must match first, and absence ends the check. A read colour must be valid and fully
// opaque, with exactly the expected channels.
void expectColor(const std::optional<QColor>& actual, const std::optional<QRgb>& expected, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (!expected) return;
    EXPECT_TRUE(actual->isValid());
    EXPECT_EQ(actual->red(), qRed(*expected));
    EXPECT_EQ(actual->green(), qGreen(*expected));
    EXPECT_EQ(actual->blue(), qBlue(*expected));
    EXPECT_EQ(actual->alphaF(), 1.0f);
}

// ColorHex::hex always gives a colour, so where the others give none it must give black.
TEST_P(HexColorText, GivesTheSameColourThroughEveryConstructor) {
    const QString text = QString::fromUtf8(GetParam().text);
    const std::optional<QRgb> expected = GetParam().rgb;
    expectColor(colorFromHex(text), expected, "colorFromHex");
    expectColor(ColorHex::hexString(text), expected, "ColorHex::hexString");
    expectColor(ColorHex::hex(text), expected.value_or(qRgb(0, 0, 0)), "ColorHex::hex");
}

// The text is read as one hex number: "fff" is 0xfff, giving green 0x0f and blue 0xff. "ab12zz"
// keeps only the leading digits ab12. Hash signs and a space after "#" are skipped, and "80ffffff"
// keeps only its low six digits. A bare "0x" gives black rather than nothing. Text with no digits
// at all, or starting with "x" or "-", gives nothing.
INSTANTIATE_TEST_SUITE_P(Table, HexColorText,
    testing::Values(HexCase{"ffffff", qRgb(255, 255, 255)},
                    HexCase{"#333333", qRgb(0x33, 0x33, 0x33)},
                    HexCase{" 333333\n", qRgb(0x33, 0x33, 0x33)},
                    HexCase{"fff", qRgb(0, 0x0f, 0xff)},
                    HexCase{"0x336699", qRgb(0x33, 0x66, 0x99)},
                    HexCase{"0X336699", qRgb(0x33, 0x66, 0x99)},
                    HexCase{"ff#ff#ff", qRgb(255, 255, 255)},
                    HexCase{"ab12zz", qRgb(0, 0xab, 0x12)},
                    HexCase{"80ffffff", qRgb(255, 255, 255)},
                    HexCase{"# 1a2b3c", qRgb(0x1a, 0x2b, 0x3c)},
                    HexCase{"0xzz", qRgb(0, 0, 0)},
                    HexCase{"123456789abcdef0123", qRgb(255, 255, 255)},
                    HexCase{"", std::nullopt},
                    HexCase{"#", std::nullopt},
                    HexCase{"zz", std::nullopt},
                    HexCase{"x12", std::nullopt},
                    HexCase{"-12", std::nullopt}));

// The theme stores its background as hex text, and that text must read as exactly white.
TEST(AppTheme, BackgroundIsWhite) {
    EXPECT_EQ(AppTheme::backgroundColor, QStringLiteral("ffffff"));
    EXPECT_EQ(colorFromHex(AppTheme::backgroundColor), QColor(Qt::white));
}

}  // namespace
