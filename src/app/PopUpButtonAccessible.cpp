/*
 * Gives Qt's accessibility layer a combo-box interface for PopUpButtonWithHover widgets: a
 * factory, registered once, checks the class name and wraps the widget. The interface reports the
 * current text as its value, and also as its name when no accessible name is set. It exposes the
 * popup list as its one child and is marked expandable, and expanded while the list is visible.
 * Both the show-menu and press actions toggle the popup.
 */
#include "PopUpButtonAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>

#include "PopUpButtonWithHover.h"

namespace Vantreo {

namespace {

QAccessibleInterface* popUpButtonFactory(const QString& className, QObject* object) {
    // Any other class name returns null, which lets Qt use its own interface for that object.
    if (className != QLatin1String(PopUpButtonWithHover::staticMetaObject.className())) return nullptr;
    auto* button = qobject_cast<QComboBox*>(object);
    return button ? new PopUpButtonAccessible(button) : nullptr;
}

}  // namespace

PopUpButtonAccessible::PopUpButtonAccessible(QComboBox* button) : QAccessibleWidget(button, QAccessible::ComboBox) {}

void PopUpButtonAccessible::install() {
    // The function-local static is initialized only once, so the constructor of each button can
    // call this and the factory is still registered a single time.
    static const bool installed = [] {
        QAccessible::installFactory(popUpButtonFactory);
        return true;
    }();
    static_cast<void>(installed);
}

QComboBox* PopUpButtonAccessible::button() const { return static_cast<QComboBox*>(widget()); }

// The list of items, which the button opens.
QAccessibleInterface* PopUpButtonAccessible::list() const { return QAccessible::queryAccessibleInterface(button()->view()); }

QString PopUpButtonAccessible::text(QAccessible::Text kind) const {
    if (kind == QAccessible::Value) return button()->currentText();
    // An accessible name set on the widget takes precedence; the current text stands in only when
    // that name is empty.
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) return button()->currentText();
    return QAccessibleWidget::text(kind);
}

QAccessible::State PopUpButtonAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.expanded = button()->view()->isVisible();
    return state;
}

int PopUpButtonAccessible::childCount() const { return 1; }

QAccessibleInterface* PopUpButtonAccessible::child(int index) const { return index == 0 ? list() : nullptr; }

int PopUpButtonAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return child && child == list() ? 0 : -1;
}

QStringList PopUpButtonAccessible::actionNames() const {
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
}

void PopUpButtonAccessible::doAction(const QString& actionName) {
    if (actionName != QAccessibleActionInterface::showMenuAction() &&
        actionName != QAccessibleActionInterface::pressAction()) {
        QAccessibleWidget::doAction(actionName);
        return;
    }
    // Either action toggles the popup: an open list closes and a closed one opens.
    if (button()->view()->isVisible()) {
        button()->hidePopup();
    } else {
        button()->showPopup();
    }
}

}  // namespace Vantreo
