#include "ColorFromHex.h"

#include <limits>

namespace Vantreo {
namespace {

int hexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

bool isHexDigitAt(QStringView text, qsizetype index) {
    return index < text.size() && hexDigitValue(text[index]) >= 0;
}

// Reads as Foundation's scanner reads a hexadecimal long long: "0x" counts as a prefix only before a
// digit (otherwise the "0" alone is the number), and a number too large for 64 bits saturates.
std::optional<quint64> scanHexNumber(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    if (isHexDigitAt(text, i + 2) && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
    if (!isHexDigitAt(text, i)) return std::nullopt;
    quint64 number = 0;
    for (; isHexDigitAt(text, i); ++i) {
        number = number > (std::numeric_limits<quint64>::max() >> 4)
                     ? std::numeric_limits<quint64>::max()
                     : (number << 4) | quint64(hexDigitValue(text[i]));
    }
    return number;
}

}  // namespace

std::optional<QColor> colorFromHex(const QString& text) {
    const QString cleaned = text.trimmed().remove(u'#');
    const std::optional<quint64> number = scanHexNumber(cleaned);
    if (!number) return std::nullopt;
    return QColor(int((*number >> 16) & 0xFF), int((*number >> 8) & 0xFF), int(*number & 0xFF));
}

}  // namespace Vantreo
