#pragma once
// Views whose content is rebuilt every frame from an animated value.
//
// `Animatable(value, body)` animates `value` like any property of the view
// (by its identity, with the animation in effect when it changes) and builds
// `body` with the value shown in each frame, so an animated battery level or
// a counting number drives its layout and text frame by frame.
#include <functional>
#include <vector>

#include "ui/core/View.h"

namespace ui {

View Animatable(double value, std::function<View(double)> body);
View Animatable(std::vector<double> values, std::function<View(const std::vector<double>&)> body);

}  // namespace ui
