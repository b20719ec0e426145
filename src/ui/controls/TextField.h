#pragma once
// One-line text input bound to a string.
//
// - Clicking (or dragging) in it takes the keyboard focus of its host and
//   puts the caret (or selects) under the pointer; `focusOnAppear` takes the
//   focus once it is first shown, after that frame.
// - Editing keys are those of TextEditing; every edit is written to the
//   binding at once. A binding changed from outside replaces the text and
//   puts the caret at its end.
// - Return runs `onSubmit`, Escape `onCancel` (each key passes on to the
//   host's default or cancel button when its action is absent). Up and Down
//   run `onMove(-1)` / `onMove(+1)` when given and are then swallowed;
//   without it they move the caret to the start / end.
// - `secure` shows a bullet per character, never copies or cuts, and tells
//   the input method not to learn what is typed.
// - The placeholder shows while the text and any composition are empty.
// - `plain` draws no bezel: the text alone (with its caret and selection),
//   as a field inside a custom capsule.
// The caret does not blink, so a focused field sets no timer.
#include <functional>
#include <optional>
#include <string>

#include "ui/core/Binding.h"
#include "ui/core/View.h"

namespace ui {

struct TextFieldOptions {
    bool secure = false;
    bool plain = false;
    bool focusOnAppear = false;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
    std::function<void(int)> onMove;
    std::optional<ShapeStyle> placeholderStyle;  // default: the tertiary level
};

View TextField(std::string placeholder, Binding<std::string> text, TextFieldOptions options = {});
inline View SecureField(std::string placeholder, Binding<std::string> text,
                        TextFieldOptions options = {}) {
    options.secure = true;
    return TextField(std::move(placeholder), std::move(text), std::move(options));
}

// Multi-line text input: wraps at its width, Return starts a new line, Up and
// Down move between lines, and it scrolls to keep the caret in view. It
// takes the size it is offered and draws no background.
View TextEditor(Binding<std::string> text);

}  // namespace ui
