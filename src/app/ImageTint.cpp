/*
 * Recolours an image by filling a premultiplied ARGB32 copy with the colour in SourceAtop mode,
 * which paints only where the copy already has alpha.
 */
#include "ImageTint.h"

#include <QPainter>

namespace Vantreo {

QImage tinted(const QImage& image, const QColor& color) {
    if (image.isNull()) return image;
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(copy.rect(), color);
    return copy;
}

}  // namespace Vantreo
