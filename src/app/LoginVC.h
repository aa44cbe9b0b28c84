#pragma once

#include <optional>

#include "ViewController.h"
#include "identity/KalvorUserType.h"
#include "identity/LoginVC.h"

namespace Vantreo {

class LoginVC : public ViewController, public ::LoginVC {
    Q_OBJECT
public:
    LoginVC() = default;
    std::optional<KalvorUserType> userType;
    std::shared_ptr<WebView> webView() const override { return nullptr; }

protected:
    void loadView() override {}
};

}  // namespace Vantreo
