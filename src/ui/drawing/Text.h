#pragma once
// Text in the environment's font and foreground style. The string is shown
// as given (localisation happens before); `.textCase(TextCase::uppercase)`
// upper-cases it for display.
#include <string>

#include "ui/core/View.h"

namespace ui {

View Text(std::string text);

}  // namespace ui
