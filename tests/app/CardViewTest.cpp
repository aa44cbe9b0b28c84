// A card, made the way interface files make it (with a parent), shows the card styling.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include "CardView.h"
#include "qt/Layer.h"

using namespace Vantreo;

namespace {

// The card is made the way interface files make it, with a parent, and its layer must already
// carry the card styling: a corner radius of 16, a white background, a grey shadow of 0.2 in each
// channel at opacity 0.4 with no offset, and a blur radius of 6.
TEST(CardView, LayerHasTheCardStyling) {
    QWidget parent;
    // The parent widget owns the card, so the card is deleted along with it at the end of the
    // test.
    auto* card = new CardView(&parent);

    Layer* layer = Layer::of(card);
    EXPECT_EQ(layer->cornerRadius(), 16);
    EXPECT_EQ(layer->backgroundColor(), QColor(Qt::white));
    ASSERT_TRUE(layer->shadowColor().has_value());
    EXPECT_NEAR(layer->shadowColor()->redF(), 0.2, 1e-6);
    EXPECT_NEAR(layer->shadowColor()->greenF(), 0.2, 1e-6);
    EXPECT_NEAR(layer->shadowColor()->blueF(), 0.2, 1e-6);
    EXPECT_EQ(layer->shadowOpacity(), 0.4);
    EXPECT_EQ(layer->shadowOffset(), QSizeF(0, 0));
    EXPECT_EQ(layer->shadowRadius(), 6);
}

// The card sits in a light grey window (lightness 0xF0) behind a 20-pixel margin. Its 120 by 80
// size fixes where each sampled pixel falls relative to the card's top-left corner.
TEST(CardView, ShowsAWhiteRoundedCardWithAShadowAroundIt) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette palette = parent.palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    parent.setPalette(palette);
    auto* layout = new QVBoxLayout(&parent);
    layout->setContentsMargins(20, 20, 20, 20);
    // Made without a parent, the card is given one when the layout adds it.
    auto* card = new CardView;
    card->setFixedSize(120, 80);
    layout->addWidget(card);
    parent.adjustSize();

    const QImage image = parent.grab().toImage();
    const QPoint origin = card->geometry().topLeft();
    // (60, 40) is the centre of the 120 by 80 card. (16, 1) lies just inside the top edge, past
    // the 16-pixel corner curve, so both must be plain white.
    EXPECT_EQ(image.pixelColor(origin + QPoint(60, 40)), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(origin + QPoint(16, 1)), QColor(Qt::white));
    // With a radius of 16, the corner pixel falls outside the card's curve, so the shadow shows
    // there. (60, -3) and (123, 40) are 3 pixels outside the card, well within the 6-pixel blur.
    EXPECT_LT(image.pixelColor(origin + QPoint(0, 0)).lightness(), 0xF0) << "the corner is rounded off over the shadow";
    EXPECT_LT(image.pixelColor(origin + QPoint(60, -3)).lightness(), 0xF0) << "the shadow shows above the card";
    EXPECT_LT(image.pixelColor(origin + QPoint(123, 40)).lightness(), 0xF0) << "and beside it";
    // (3, 3) lies in the margin, about 17 pixels from the card and beyond the blur, so the window
    // colour shows through unchanged.
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0xF0, 0xF0, 0xF0)) << "but fades out within the margin";
}

}  // namespace
