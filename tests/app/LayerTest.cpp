// A widget's layer paints the background beneath the widget, rounds it, and casts the shadow.
#include <gtest/gtest.h>

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QWidget>

#include "qt/Layer.h"

namespace {

// Renders the widget into a pixmap and converts it to an image for per-pixel reads.
QImage render(QWidget& widget) { return widget.grab().toImage(); }

// Layer::of creates the layer on first call and returns the same one after; parented to the
// widget, it is freed with it.
TEST(Layer, IsMadeOnceAndBelongsToTheWidget) {
    QWidget widget;
    Layer* layer = Layer::of(&widget);
    EXPECT_EQ(Layer::of(&widget), layer);
    EXPECT_EQ(layer->parent(), &widget);
    EXPECT_FALSE(layer->backgroundColor().has_value());
    EXPECT_EQ(widget.graphicsEffect(), nullptr) << "no shadow until it has an opacity";
}

TEST(Layer, BackgroundFillsTheWidgetAndIsRoundedByTheCornerRadius) {
    QWidget widget;
    widget.resize(60, 40);
    // Auto-fill is off, so only the layer paints the background.
    widget.setAutoFillBackground(false);
    Layer::of(&widget)->setBackgroundColor(QColor(0x12, 0x34, 0x56));

    const QImage square = render(widget);
    EXPECT_EQ(square.pixelColor(0, 0), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(square.pixelColor(30, 20), QColor(0x12, 0x34, 0x56));

    // With radius 12 the corners (0, 0) and (59, 39) fall outside the rounded shape, while (12,
    // 0), where the curve meets the top edge, stays filled.
    Layer::of(&widget)->setCornerRadius(12);
    const QImage rounded = render(widget);
    EXPECT_NE(rounded.pixelColor(0, 0), QColor(0x12, 0x34, 0x56));
    EXPECT_NE(rounded.pixelColor(59, 39), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(rounded.pixelColor(30, 20), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(rounded.pixelColor(12, 0), QColor(0x12, 0x34, 0x56));
}

TEST(Layer, ShadowTakesColourOpacityOffsetAndRadius) {
    QWidget widget;
    Layer* layer = Layer::of(&widget);
    layer->setShadowColor(QColor(0x33, 0x33, 0x33));
    layer->setShadowOffset(QSizeF(2, 5));
    layer->setShadowRadius(6);
    // The opacity becomes the alpha of the shadow colour, and the offset maps directly to the
    // effect's offset.
    layer->setShadowOpacity(0.4);

    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(widget.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->color().rgb(), QColor(0x33, 0x33, 0x33).rgb());
    EXPECT_NEAR(effect->color().alphaF(), 0.4, 0.01);
    EXPECT_EQ(effect->offset(), QPointF(2, 5));
    EXPECT_GT(effect->blurRadius(), 0);

    // Clearing the colour removes the effect again.
    layer->setShadowColor(std::nullopt);
    EXPECT_EQ(widget.graphicsEffect(), nullptr);
}

TEST(Layer, LeavesAnEffectItDidNotMakeAlone) {
    QWidget widget;
    auto* own = new QGraphicsDropShadowEffect;
    widget.setGraphicsEffect(own);
    // Changing the opacity must leave an effect installed by someone else in place.
    Layer::of(&widget)->setShadowOpacity(0);
    EXPECT_EQ(widget.graphicsEffect(), own);
}

}  // namespace
