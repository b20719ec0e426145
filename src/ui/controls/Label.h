#pragma once
// A title with a symbol before it, put together by the environment's label
// style (`View::labelStyle`; by default the symbol, 5 points, the title),
// and the separator line.
#include <string>

#include "ui/core/View.h"

namespace ui {

View Label(std::string title, std::string systemImage);
// A one-point line across the stack it sits in (horizontal in a vertical
// stack and elsewhere, vertical in a horizontal stack).
View Divider();

}  // namespace ui
