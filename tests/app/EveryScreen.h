#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DebugVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"

// Every screen of the popover that stands on its own, by name, each made afresh when asked.
using ScreenMaker = std::function<std::shared_ptr<Vantreo::ViewController>()>;

inline std::vector<std::pair<std::string, ScreenMaker>> everyScreen() {
    return {
        {"welcome", [] { return std::make_shared<Vantreo::WelcomeVC>(); }},
        {"main", [] { return std::make_shared<Vantreo::MainMenuVC>(); }},
        {"settings", [] { return std::make_shared<Vantreo::SettingsVC>(); }},
        {"report", [] { return std::make_shared<Vantreo::ReportVC>(); }},
        {"debug", [] { return std::make_shared<Vantreo::DebugVC>(); }},
    };
}
