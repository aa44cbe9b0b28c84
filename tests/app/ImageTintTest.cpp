// Tinting keeps the picture's shape: colour everywhere, each pixel's own alpha.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "ImageTint.h"

using namespace Vantreo;

// Three pixels cover the opaque, half-transparent and fully transparent cases; after a red tint
// each must be red with its original alpha.
TEST(ImageTint, ColoursEveryPixelAndKeepsItsAlpha) {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(0, 0, 255, 255));
    image.setPixelColor(1, 0, QColor(0, 0, 255, 128));
    image.setPixelColor(2, 0, QColor(0, 0, 0, 0));

    const QImage result = tinted(image, QColor(255, 0, 0));

    ASSERT_EQ(result.size(), image.size());
    EXPECT_EQ(result.pixelColor(0, 0), QColor(255, 0, 0, 255));
    const QColor half = result.pixelColor(1, 0);
    // The tolerances allow for rounding in the half-transparent pixel.
    EXPECT_NEAR(half.alpha(), 128, 1);
    EXPECT_NEAR(half.red(), 255, 2);
    EXPECT_EQ(half.blue(), 0);
    EXPECT_EQ(result.pixelColor(2, 0).alpha(), 0);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255, 255)) << "the original stays as it was";
}

// A null input comes back null rather than as an empty picture of some size.
TEST(ImageTint, NullImageComesBackUnchanged) {
    EXPECT_TRUE(tinted(QImage(), QColor(Qt::red)).isNull());
}
