// The name screen readers give a control, in the language in effect.
#pragma once

#include <string>

class QWidget;

namespace Vantreo {

// A control that shows no word of its own (a symbol, a picture, a switch) shows the name as its tooltip too.
void describeControl(QWidget* control, const std::string& name);

}  // namespace Vantreo
