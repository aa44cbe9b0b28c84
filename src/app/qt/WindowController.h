#pragma once

#include <QPointer>

#include "qt/Window.h"

// Shows a window. Letting go of the controller leaves its window on screen.
class WindowController {
public:
    explicit WindowController(Window* window) : window_(window) {}

    // None once the user has closed the window.
    Window* window() const { return window_.data(); }
    // Shows the window in front of every other window and gives it the keyboard.
    void showWindow();

private:
    QPointer<Window> window_;
};
