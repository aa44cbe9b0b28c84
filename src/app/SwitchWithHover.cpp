#include "SwitchWithHover.h"

#include <QEnterEvent>

namespace Vantreo {

// The widget's cursor covers exactly its bounds; the events stop here so that neither the base class
// nor a parent reacts to the pointer crossing the control.
void SwitchWithHover::enterEvent(QEnterEvent* event) {
    setCursor(Qt::PointingHandCursor);
    event->accept();
}

void SwitchWithHover::leaveEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    event->accept();
}

}  // namespace Vantreo
