#pragma once

#include "ViewController.h"

namespace Vantreo {

class DebugVC : public ViewController {
    Q_OBJECT
public:
    DebugVC() = default;

protected:
    void loadView() override {}
};

}  // namespace Vantreo
