// A push button that shows the pointing hand while the pointer is over it; interface files name it in
// place of the plain button.
#pragma once

#include <QPushButton>

namespace Vantreo {

class ButtonWithHover : public QPushButton {
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace Vantreo
