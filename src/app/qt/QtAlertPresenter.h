#pragma once

#include "platform/AlertPresenter.h"

// Shows an alert as an application-modal Qt message box; the first button added is the default one, and
// Escape or closing the box answers no button.
class QtAlertPresenter : public AlertPresenter {
public:
    int present(const Alert& alert) override;
};
