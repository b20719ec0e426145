#pragma once
// Buttons: a label that runs an action when clicked (released over it) or,
// marked `keyboardShortcut(defaultAction)`, when Return is pressed.
//
// The look follows the environment's `ButtonStyle`: `plain` and
// `borderless` show the label alone, its drawn parts (or its content shape)
// being the hit area; the others put it on a bezel (filled with the accent
// colour for the default button). A disabled button is dimmed and takes no
// clicks.
#include <functional>
#include <string>

#include "ui/core/View.h"

namespace ui {

View Button(View label, std::function<void()> action);
View Button(std::string title, std::function<void()> action);

}  // namespace ui
