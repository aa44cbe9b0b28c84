#include "JavaScriptString.h"

namespace Vantreo {

namespace {

QString unicodeEscape(char16_t unit) { return QStringLiteral("\\u%1").arg(unsigned(unit), 4, 16, QLatin1Char('0')); }

}  // namespace

QString javaScriptStringContent(const QString& text) {
    QString content;
    content.reserve(text.size());
    // Surrogate halves are all at least 0x20 and not 0x7f, so pairs pass through unchanged.
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        switch (unit) {
            case u'\\': content += QStringLiteral("\\\\"); break;
            case u'\'': content += QStringLiteral("\\'"); break;
            case u'"': content += QStringLiteral("\\\""); break;
            case u'\n': content += QStringLiteral("\\n"); break;
            case u'\r': content += QStringLiteral("\\r"); break;
            // Line terminators in source: escaped so that no engine or tool reads the literal as two lines.
            case u'\u2028':
            case u'\u2029': content += unicodeEscape(unit); break;
            default:
                if (unit < 0x20 || unit == 0x7f) {
                    content += unicodeEscape(unit);
                } else {
                    content += character;
                }
        }
    }
    return content;
}

}  // namespace Vantreo
