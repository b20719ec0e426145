#pragma once
// A switch or a checkbox bound to a Boolean; a click anywhere on it flips
// the value. `ToggleStyle::automatic` is a switch in a grouped form's row
// (label leading, switch trailing) and a checkbox elsewhere (box, then
// label). The switch's knob slides with a spring when the value changes.
#include <string>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

View Toggle(View label, Binding<bool> isOn);
View Toggle(std::string title, Binding<bool> isOn);

}  // namespace ui
