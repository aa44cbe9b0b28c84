// The colours the screens share, as hexadecimal colour texts.
#pragma once

#include <QPalette>
#include <QString>

namespace Vantreo {

struct AppTheme {
    // The background of every screen: white.
    static inline const QString backgroundColor = QStringLiteral("ffffff");

    // The screens' own light colours for text, fields and lists, whatever the desktop's palette: their style
    // sheets paint white backgrounds, so a dark desktop's light text would vanish on them. Only the accent
    // (selection) colour is taken from the desktop.
    static QPalette palette(const QPalette& desktop);
};

}  // namespace Vantreo
