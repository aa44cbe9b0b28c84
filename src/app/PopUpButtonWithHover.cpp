#include "PopUpButtonWithHover.h"

#include <QEnterEvent>

namespace Vantreo {

int PopUpButtonWithHover::selectedTag() const {
    if (currentIndex() < 0) return -1;
    return currentData(Qt::UserRole).toInt();
}

bool PopUpButtonWithHover::selectItemWithTag(int tag) {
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

}  // namespace Vantreo
