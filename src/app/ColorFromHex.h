// Colours from hexadecimal colour texts such as "ffffff" or "#333333".
#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace Vantreo {

// The text is trimmed and stripped of every "#"; the hexadecimal number read from its start (after
// blanks and an optional "0x") gives red, green and blue from its low 24 bits, always opaque. Absent
// when no hexadecimal digit starts the text; its length does not matter ("fff" is 0x000fff).
std::optional<QColor> colorFromHex(const QString& text);

}  // namespace Vantreo
