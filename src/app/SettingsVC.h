#pragma once

#include "ViewController.h"

namespace Vantreo {

class SettingsVC : public ViewController {
    Q_OBJECT
public:
    SettingsVC() = default;

protected:
    void loadView() override {}
};

}  // namespace Vantreo
