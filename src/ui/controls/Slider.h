#pragma once
// A horizontal slider bound to a number in [lower, upper]: pressing on the
// track or dragging the knob sets the value under the pointer, snapped to
// `step` when given (a step of 0 is continuous). It takes the width it is
// offered and is 20 points high.
#include <functional>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

struct SliderOptions {
    double step = 0;
    // true when a drag begins, false when it ends.
    std::function<void(bool)> onEditingChanged;
};

View Slider(Binding<double> value, double lower, double upper, SliderOptions options = {});

// The value of a slider of `width` points at `x` (its own coordinates).
double sliderValue(double x, double width, double lower, double upper, double step);

}  // namespace ui
