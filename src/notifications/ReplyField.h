#pragma once
// The application's one-line text input for the island and its panels:
// borderless and transparent, white text in the system font, the
// placeholder in white at 0.45. It takes the keyboard focus once it is on
// screen; Enter runs `onSubmit`, Escape `onCancel`, and the up and down
// arrows `onMove(-1)` / `onMove(+1)` when given (swallowed then, moving the
// caret as usual otherwise). The field stays one line and scrolls sideways.
#include <functional>
#include <string>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace notifications {

ui::View ReplyField(ui::Binding<std::string> text, std::string placeholder, double fontSize,
                    std::function<void()> onSubmit, std::function<void()> onCancel,
                    std::function<void(int)> onMove, bool secure);

}  // namespace notifications
