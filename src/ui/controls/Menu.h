#pragma once
// A button that opens a menu of `items` below itself. With
// `MenuStyle::borderlessButton` the label is shown alone (followed by a
// small chevron unless `menuIndicatorHidden`); otherwise it sits on a bezel.
#include <vector>

#include "ui/hosting/Presenter.h"
#include "ui/core/View.h"

namespace ui {

View Menu(View label, std::vector<MenuItem> items);

}  // namespace ui
