// The two ways of making a colour from a hexadecimal colour text (see colorFromHex for the reading).
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace Vantreo {

class ColorHex {
public:
    // Opaque black when the text holds no hexadecimal number.
    static QColor hex(const QString& text);
    // Absent when the text holds no hexadecimal number.
    static std::optional<QColor> hexString(const QString& text);
};

}  // namespace Vantreo
