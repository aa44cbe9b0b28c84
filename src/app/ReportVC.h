#pragma once

#include "ViewController.h"

namespace Vantreo {

class ReportVC : public ViewController {
    Q_OBJECT
public:
    ReportVC() = default;

protected:
    void loadView() override {}
};

}  // namespace Vantreo
