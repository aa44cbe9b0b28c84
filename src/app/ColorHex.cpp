/*
 * Thin wrappers over colorFromHex: one falls back to opaque black, the other passes absence
 * through.
 */
#include "ColorHex.h"

#include "ColorFromHex.h"

namespace Vantreo {

QColor ColorHex::hex(const QString& text) { return colorFromHex(text).value_or(QColor(Qt::black)); }

std::optional<QColor> ColorHex::hexString(const QString& text) { return colorFromHex(text); }

}  // namespace Vantreo
