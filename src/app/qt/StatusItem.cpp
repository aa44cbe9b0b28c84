/*
 * Wraps a Qt tray icon as a tray item with a clickable button. StatusItem owns the icon and the
 * StatusBarButton, which holds a raw pointer to it. Tray activations, and calls from code, go
 * through performClick, which calls a named slot on the target. The button also records the
 * pointer's position so that bounds() can place a popover when the tray reports no geometry.
 */
#include "qt/StatusItem.h"

#include <sstream>

#include <QCursor>
#include <QMetaObject>
#include <QSystemTrayIcon>

StatusBarButton::StatusBarButton(QSystemTrayIcon* icon) : icon_(icon) {
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick) return;
        // Only when the tray gives no geometry: bounds() then yields a 1x1 rectangle at this
        // point.
        if (icon_->geometry().isEmpty()) clickPoint_ = QCursor::pos();
        performClick();
    });
}

void StatusBarButton::setImage(const QIcon& image) {
    icon_->setIcon(image);
    icon_->show();
}

QIcon StatusBarButton::image() const { return icon_->icon(); }

void StatusBarButton::performClick() {
    if (!target_ || action_.empty()) return;
    // Runs the slot synchronously, by name; a destroyed target (the QPointer is null) or an empty
    // action does nothing.
    QMetaObject::invokeMethod(target_, action_.c_str(), Qt::DirectConnection);
}

QRect StatusBarButton::bounds() const {
    const QRect geometry = icon_->geometry();
    if (!geometry.isEmpty() || !clickPoint_) return geometry;
    return QRect(*clickPoint_, QSize(1, 1));
}

std::string StatusBarButton::description() const {
    std::ostringstream text;
    text << "<StatusBarButton: " << static_cast<const void*>(this) << ">";
    return text.str();
}

// icon_ is declared before button_, so the button, which keeps a raw pointer to the icon, is
// destroyed first.
StatusItem::StatusItem(int) : icon_(std::make_unique<QSystemTrayIcon>()), button_(std::make_unique<StatusBarButton>(icon_.get())) {
    icon_->setToolTip("Vantreo");
}

StatusItem::~StatusItem() = default;

bool StatusItem::isVisibleInTray() const { return isTrayAvailable() && icon_->isVisible(); }

bool StatusItem::isTrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::string StatusItem::description() const {
    std::ostringstream text;
    text << "<StatusItem: " << static_cast<const void*>(this) << ">";
    return text.str();
}
