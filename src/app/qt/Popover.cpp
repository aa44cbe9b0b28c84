#include "qt/Popover.h"

#include <algorithm>
#include <sstream>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// A frameless window gets no border from the window manager: without an edge of its own the white panel
// melts into a light desktop. A grey that stands apart from white and from dark backgrounds alike.
const QColor edgeColor(0xa1, 0xa1, 0xa6);
constexpr int edgeWidth = 1;
}  // namespace

Popover::Popover() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(edgeWidth, edgeWidth, edgeWidth, edgeWidth);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    // The panel is the application's only window: screen readers name it after the application.
    setAccessibleName(QCoreApplication::applicationName());
}

Popover::~Popover() {
    // The screens belong to whoever holds them, never to the panel that shows them.
    if (content_) content_->setParent(nullptr);
}

// A transient panel stays a tool window rather than a pop-up, which screen readers would not see; it closes
// as a pop-up does, on Escape and when the user turns to another window (an alert it opens aside).
void Popover::setBehavior(Behavior behavior) { behavior_ = behavior; }

bool Popover::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate && behavior_ == Behavior::transient &&
        !QApplication::activeModalWidget()) {
        hide();
    }
    return QWidget::event(event);
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && behavior_ == Behavior::transient) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::setContentViewController(std::shared_ptr<QWidget> content) {
    if (content == content_) return;
    if (content_) {
        layout()->removeWidget(content_.get());
        content_->hide();
        content_->setParent(nullptr);
    }
    content_ = std::move(content);
    if (!content_) return;
    layout()->addWidget(content_.get());
    content_->show();
}

void Popover::show(const QRect& anchor, Qt::Edge preferredEdge) {
    adjustSize();
    // The preferred edge gives way to the side of the screen the tray is on, so the panel never leaves it.
    (void)preferredEdge;
    place(anchor);
    QWidget::show();
    raise();
    activateWindow();
}

void Popover::place(const QRect& anchor) {
    QScreen* screen = anchor.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(anchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, width(), height());
    QPoint origin;
    if (anchor.isEmpty()) {
        origin = QPoint(area.right() - width() + 1, area.top());
    } else {
        // A tray at the top opens the panel below the icon; at the bottom, above it.
        const bool below = anchor.center().y() < area.center().y();
        origin = QPoint(anchor.center().x() - width() / 2, below ? anchor.bottom() + 1 : anchor.top() - height());
    }
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() - width() + 1)));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() - height() + 1)));
    move(origin);
}

void Popover::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(edgeColor, edgeWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(edgeWidth / 2.0, edgeWidth / 2.0, -edgeWidth / 2.0, -edgeWidth / 2.0));
}

std::string Popover::description() const {
    std::ostringstream text;
    text << "<Popover: " << static_cast<const void*>(this) << ">";
    return text.str();
}
