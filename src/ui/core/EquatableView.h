#pragma once
// A view whose body is built only when `value` differs from the value it
// was last built with (by the same view identity in the same host); in
// between, the view built then is shown again. For rows whose body is
// costly and whose inputs rarely change.
#include <functional>

#include "ui/core/View.h"

namespace ui {

View EquatableView(EquatableValue value, std::function<View()> body);

}  // namespace ui
