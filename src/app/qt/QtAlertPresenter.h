#pragma once

#include "platform/AlertPresenter.h"

// Shows an alert as an application-modal Qt message box; the first button added is the default one.
class QtAlertPresenter : public AlertPresenter {
public:
    int present(const Alert& alert) override;
};
