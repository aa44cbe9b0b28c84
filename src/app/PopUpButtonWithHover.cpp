/*
 * A combo box that installs the pop-up accessibility interface when it is built and keeps item
 * tags in Qt::UserRole data. It swaps the cursor on enter and leave, and paints its own chevron
 * over the arrow area after the base class has painted.
 */
#include "PopUpButtonWithHover.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionComboBox>

#include "PopUpButtonAccessible.h"

namespace Vantreo {

PopUpButtonWithHover::PopUpButtonWithHover(QWidget* parent) : QComboBox(parent) { PopUpButtonAccessible::install(); }

int PopUpButtonWithHover::selectedTag() const {
    // Without this check, currentData would give an invalid variant, whose toInt is 0, the same as
    // an item without a tag.
    if (currentIndex() < 0) return -1;
    return currentData(Qt::UserRole).toInt();
}

bool PopUpButtonWithHover::selectItemWithTag(int tag) {
    // findData gives -1 when no item carries the tag, and then the current index is left alone.
    const int index = findData(tag, Qt::UserRole);
    if (index < 0) return false;
    setCurrentIndex(index);
    return true;
}

// The widget's cursor covers exactly its bounds; the events stop here so that neither the base class
// nor a parent reacts to the pointer crossing the control.
void PopUpButtonWithHover::enterEvent(QEnterEvent* event) {
    setCursor(Qt::PointingHandCursor);
    event->accept();
}

void PopUpButtonWithHover::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    event->accept();
}

void PopUpButtonWithHover::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRectF arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    const QPointF centre = arrow.center();
    // The chevron spans 7 by 4 pixels: from (-3.5, -2) down to (0, 2) and up to (3.5, -2), around
    // the centre of the arrow rectangle.
    constexpr double halfWidth = 3.5, halfHeight = 2;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen takes the palette's button-text colour, so the chevron follows the theme; it is 1.5
    // pixels wide with round caps and joins.
    painter.setPen(QPen(palette().color(QPalette::ButtonText), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({centre + QPointF(-halfWidth, -halfHeight), centre + QPointF(0, halfHeight),
                                    centre + QPointF(halfWidth, -halfHeight)}));
}

}  // namespace Vantreo
