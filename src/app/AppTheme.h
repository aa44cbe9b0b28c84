// The colours the screens share, as hexadecimal colour texts.
#pragma once

#include <QString>

namespace Vantreo {

struct AppTheme {
    // The background of every screen: white.
    static inline const QString backgroundColor = QStringLiteral("ffffff");
};

}  // namespace Vantreo
