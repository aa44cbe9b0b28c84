// The switch shows its state: the knob on the side of the state, the track in the accent colour when on.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <vector>

#include "qt/Switch.h"

namespace {

TEST(Switch, OnAndOffAreTheCheckedState) {
    Switch control;
    std::vector<bool> toggled;
    QObject::connect(&control, &QAbstractButton::toggled, [&toggled](bool on) { toggled.push_back(on); });

    EXPECT_FALSE(control.isOn());
    control.setOn(true);
    EXPECT_TRUE(control.isChecked());
    control.setOn(false);

    EXPECT_EQ(toggled, (std::vector<bool>{true, false}));
}

TEST(Switch, DrawsTheKnobOnTheSideOfItsState) {
    Switch control;
    control.resize(control.sizeHint());
    const QPoint left(11, 14), right(32, 14);
    const QColor accent = control.palette().color(QPalette::Active, QPalette::Highlight);

    const QImage off = control.grab().toImage();
    EXPECT_EQ(off.pixelColor(left), QColor(Qt::white));
    EXPECT_NE(off.pixelColor(right), QColor(Qt::white));
    EXPECT_NE(off.pixelColor(right), accent);

    control.setOn(true);
    const QImage on = control.grab().toImage();
    EXPECT_EQ(on.pixelColor(right), QColor(Qt::white));
    EXPECT_EQ(on.pixelColor(left), accent);
}

}  // namespace
