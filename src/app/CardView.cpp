/*
 * Styles a card through its layer: corners of radius 16, a white fill, and a grey shadow of radius
 * 6 at 40% opacity with zero offset, so the shadow surrounds the card evenly.
 */
#include "CardView.h"

#include "ColorFromHex.h"
#include "qt/Layer.h"

namespace Vantreo {

CardView::CardView(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) { awakeFromNib(); }

void CardView::awakeFromNib() {
    Layer* layer = Layer::of(this);
    layer->setCornerRadius(16);
    layer->setBackgroundColor(QColor(Qt::white));
    if (const std::optional<QColor> shadow = colorFromHex(QStringLiteral("333333"))) layer->setShadowColor(shadow);
    layer->setShadowOpacity(0.4);
    layer->setShadowOffset(QSizeF(0, 0));
    layer->setShadowRadius(6);
}

}  // namespace Vantreo
