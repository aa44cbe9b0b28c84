// A switch that shows the pointing hand while the pointer is over it; interface files name it in place
// of the plain switch.
#pragma once

#include "qt/Switch.h"

namespace Vantreo {

class SwitchWithHover : public Switch {
    Q_OBJECT
public:
    using Switch::Switch;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace Vantreo
