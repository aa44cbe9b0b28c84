#pragma once

#include <QString>

namespace Vantreo {

// The text written as the inside of a single-quoted JavaScript string literal: whatever it holds, the
// literal ends only at the closing quote and its value is the text itself.
QString javaScriptStringContent(const QString& text);

}  // namespace Vantreo
