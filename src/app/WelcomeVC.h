#pragma once

#include "ViewController.h"

namespace Vantreo {

class WelcomeVC : public ViewController {
    Q_OBJECT
public:
    WelcomeVC() = default;

protected:
    void loadView() override {}
};

}  // namespace Vantreo
