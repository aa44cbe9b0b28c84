#pragma once

#include "ViewController.h"

namespace Vantreo {

class MainMenuVC : public ViewController {
    Q_OBJECT
public:
    MainMenuVC() = default;

protected:
    void loadView() override {}
};

}  // namespace Vantreo
