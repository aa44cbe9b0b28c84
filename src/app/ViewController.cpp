#include "ViewController.h"

#include <QApplication>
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
        viewDidLoad();
    }
    return this;
}

std::string ViewController::runtimeClassName() const {
    std::string name = metaObject()->className();
    for (auto at = name.find("::"); at != std::string::npos; at = name.find("::", at + 1)) name.replace(at, 2, ".");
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

void ViewController::keyPressEvent(QKeyEvent* event) {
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
