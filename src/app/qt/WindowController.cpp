#include "qt/WindowController.h"

// Brings the window to the front with focus; does nothing once closed.
void WindowController::showWindow() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}
