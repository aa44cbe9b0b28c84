/*
 * Draws a checkable button as a sliding toggle. paintEvent scales the size hint to fit the widget
 * and keeps it centred. It fills a rounded track in the colour trackColor gives, sets the knob at
 * the right end when checked and the left end otherwise, and draws a focus ring in the margin left
 * around the track.
 */
#include "qt/Switch.h"

#include <QPainter>

#include <algorithm>

namespace {
// Gap between the knob and the track's edge on each side; the knob's diameter is the track height
// less twice this.
constexpr int knobMargin = 2;
// Room around the track for the focus ring, so that the ring stays visible on the accent-coloured track.
constexpr int ringMargin = 3;
// Pen width of the focus ring; the ring is inset by half of it.
constexpr double ringWidth = 2;
}  // namespace

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    // Clicks then flip the checked state that the track colour and knob position are read from.
    setCheckable(true);
    // Layouts keep the widget at its hint rather than stretching it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A 38 by 22 track plus the ring margin on every side gives 44 by 28.
QSize Switch::sizeHint() const { return {38 + 2 * ringMargin, 22 + 2 * ringMargin}; }

QColor Switch::trackColor() const {
    // Checked takes the Active group's highlight, so the track keeps the accent colour while the
    // window is inactive.
    QColor color = isChecked() ? palette().color(QPalette::Active, QPalette::Highlight) : QColor(0xC8, 0xC8, 0xCC);
    // A disabled switch shows either colour at half opacity.
    if (!isEnabled()) color.setAlphaF(0.5f);
    return color;
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The toggle keeps the switch's proportions whatever room a layout gives it.
    const QSizeF hint = sizeHint();
    // For example, at 88 by 28 the scale is min(2, 1) = 1, so bounds are 44 by 28 starting at x =
    // 22. The track is 38 by 22 with radius 11, and the knob is 18 across.
    const double scale = std::min(width() / hint.width(), height() / hint.height());
    const QSizeF size = hint * scale;
    const QRectF bounds(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const double room = ringMargin * scale;
    const QRectF track = bounds.adjusted(room, room, -room, -room);
    const double radius = track.height() / 2;
    painter.setBrush(trackColor());
    painter.drawRoundedRect(track, radius, radius);

    const double knobDiameter = track.height() - 2 * knobMargin;
    const double knobX = isChecked() ? track.right() - knobMargin - knobDiameter : track.left() + knobMargin;
    const QRectF knob(knobX, track.top() + knobMargin, knobDiameter, knobDiameter);
    painter.setBrush(QColor(0, 0, 0, 40));
    // A translucent copy half a pixel lower, drawn first, so the knob leaves only its lower edge
    // showing as a shadow.
    painter.drawEllipse(knob.translated(0, 0.5));
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(0xF4, 0xF4, 0xF4));
    painter.drawEllipse(knob);

    if (hasFocus()) {
        // A stroke straddles its path, so insetting by half the pen keeps the whole ring inside
        // bounds.
        const double inset = ringWidth / 2;
        const QRectF ring = bounds.adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(palette().color(QPalette::Highlight), ringWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}
