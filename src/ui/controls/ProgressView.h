#pragma once
// The indeterminate progress indicator: a spinner of twelve spokes whose
// brightest spoke goes round once a second. It is 32 points wide, 16 at
// `ControlSize::small`, 10 at `mini`, and draws a frame per step (12 a
// second), of its own rectangle only, while it is on screen.
#include "ui/core/View.h"

namespace ui {

View ProgressView();

}  // namespace ui
