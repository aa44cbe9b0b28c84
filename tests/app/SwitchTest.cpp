// The switch shows its state: the knob on the side of the state, the track in the accent colour when on.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QWidget>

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

// The ring goes around the track, so it shows on the accent-coloured track of a switch that is on as well.
TEST(Switch, AFocusedSwitchIsRingedWhetherOnOrOff) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        QWidget window;
        Switch control(&window);
        control.setOn(on);
        control.resize(control.sizeHint());
        window.show();
        const QImage plain = control.grab().toImage();
        // Made active at once, whatever window another test left active.
        QApplication::setActiveWindow(&window);
        control.setFocus();
        ASSERT_TRUE(control.hasFocus());
        const QImage focused = control.grab().toImage();

        int ringed = 0;
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                const QColor before = plain.pixelColor(x, y), after = focused.pixelColor(x, y);
                const int change = std::abs(before.red() - after.red()) + std::abs(before.green() - after.green()) +
                                   std::abs(before.blue() - after.blue()) + std::abs(before.alpha() - after.alpha());
                if (change > 120) ++ringed;
            }
        }
        EXPECT_GT(ringed, control.width()) << "the focus ring is hardly visible";
    }
}

}  // namespace
