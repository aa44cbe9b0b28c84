#include "ViewController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPushButton>

#include "AppTheme.h"
#include "CellViews.h"

namespace Vantreo {

ViewController::ViewController() { registerCellViews(); }

ViewController::~ViewController() = default;

QWidget* ViewController::view() {
    if (!viewLoaded_) {
        viewLoaded_ = true;
        loadView();
        // Given once the widgets exist, so that it reaches every one of them.
        setPalette(AppTheme::palette(QApplication::palette()));
        watchPopUpLists();
        viewDidLoad();
    }
    return this;
}

std::string ViewController::runtimeClassName() const {
    const std::string qualified = metaObject()->className();
    std::string name;
    for (std::size_t at = 0; at < qualified.size(); ++at) {
        const bool separator = qualified.compare(at, 2, "::") == 0;
        name += separator ? '.' : qualified[at];
        if (separator) ++at;
    }
    return name;
}

void ViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    view();
    viewDidAppear();
    takeKeyboard();
}

// A screen that replaces another would leave the keyboard nowhere, and Return would reach no screen: the
// screen takes it itself, unless it has already put it somewhere of its own, and Tab goes on from there
// to its first control. No control is marked as focused before the user reaches for the keyboard.
void ViewController::takeKeyboard() {
    QWidget* focused = window()->focusWidget();
    if (focused && isAncestorOf(focused) && focused->isVisibleTo(this)) return;
    setFocus(Qt::OtherFocusReason);
}

void ViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    viewDidDisappear();
}

// The window system checks a key for shortcuts at the open list before it delivers it: the list closes on
// Escape, Return or Enter at that check, and the same key then arrives here as if the list had never been
// open, where Escape would close the popover too and Return click the default button. Its time stamp
// tells it apart from a later key.
void ViewController::watchPopUpLists() {
    for (auto* list : findChildren<QComboBox*>()) list->view()->installEventFilter(this);
}

bool ViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool closes = key->matches(QKeySequence::Cancel) || key->key() == Qt::Key_Return ||
                            key->key() == Qt::Key_Enter;
        const auto* list = qobject_cast<QWidget*>(watched);
        if (closes && list && list->isVisible()) keyThatClosedList_ = key->timestamp();
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::keyPressEvent(QKeyEvent* event) {
    if (keyThatClosedList_ == event->timestamp()) {
        keyThatClosedList_.reset();
        event->accept();
        return;
    }
    const bool confirms = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (confirms && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        for (auto* button : findChildren<QPushButton*>()) {
            if (!button->isDefault() || !button->isVisibleTo(this) || !button->isEnabled()) continue;
            event->accept();
            button->click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

}  // namespace Vantreo
