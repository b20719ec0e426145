#pragma once
// A colour well bound to a colour: a swatch (over a checkerboard when the
// colour is translucent) that opens the system's colour dialog on a click;
// every colour picked there is written to the binding. The title is shown
// before the well unless `labelsHidden`. Disabled: dimmed, no dialog.
#include <string>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

View ColorPicker(std::string title, Binding<Color> color, bool supportsOpacity = true);

}  // namespace ui
