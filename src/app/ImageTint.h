// Recolouring a picture while keeping its shape.
#pragma once

#include <QColor>
#include <QImage>

namespace Vantreo {

// A copy in which every pixel takes the colour and keeps its own alpha, so transparent parts stay
// transparent; a null image comes back as it is.
QImage tinted(const QImage& image, const QColor& color);

}  // namespace Vantreo
