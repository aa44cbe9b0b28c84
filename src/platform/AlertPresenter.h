#pragma once

class Alert;

// Shows an alert modally and answers the index of the chosen button (0 for the first). The application
// sets its own presenter once at start-up; tests set a recording one.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual int present(const Alert& alert) = 0;
};
