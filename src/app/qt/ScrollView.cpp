#include "qt/ScrollView.h"

#include <QEvent>

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    // Without scroll bars there is nothing to move with the keys: Tab goes straight to the rows' controls.
    setFocusPolicy(Qt::NoFocus);
}

// The base class keeps the first size hint of its widget for good; rows added later would stay hidden.
QSize ScrollView::sizeHint() const {
    const int frame = 2 * frameWidth();
    QSize size(frame, frame);
    if (const QWidget* document = widget()) size += document->sizeHint();
    return size;
}

// Without scroll bars nothing has to fit beside the rows.
QSize ScrollView::minimumSizeHint() const { return {0, 0}; }

// The rows' layout tells the viewport when their size hint changes.
bool ScrollView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::viewportEvent(event);
}
