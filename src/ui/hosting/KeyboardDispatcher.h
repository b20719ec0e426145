#pragma once
// Routes keyboard input of a host to its views.
//
// - Keys go to the view holding the focus (the runtime's focus: a text field
//   that was clicked or focused itself on appear). Its handler says whether
//   it took the key.
// - Return and Escape that the focused view did not take press the enabled
//   button marked `keyboardShortcut(defaultAction)` or `(cancelAction)`.
// - In a grouped form, Tab and Shift-Tab that the focused view did not take
//   move the focus to the next or previous control in layout order (enabled
//   views that take keys, a click or a drag), wrapping around, and scroll it
//   into view; Space presses the control Tab moved the focus to. Elsewhere
//   (the island's panels) Tab is left to the focused view.
// - Page Up, Page Down, Home and End that the focused view did not take
//   scroll the scrolling view round it, or the window's outermost one.
// - Input-method text (composed characters, dead keys) goes to the focused
//   view as a commit string and a preedit string; a key confirming a
//   composition never arrives as Return.
// Handlers are looked up by identity in the latest layout. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/core/Layout.h"

namespace ui {

class ViewRuntime;

enum class KeyboardShortcut : uint8_t { defaultAction, cancelAction };

struct KeyEvent {
    int key = 0;  // a Qt::Key
    bool shift = false;
    bool control = false;  // the shortcut modifier (Command on a Mac keyboard)
    bool alt = false;
    std::string text;  // the characters the key types, if any
};

// What a focusable view attaches.
struct KeyHandlers {
    std::function<bool(const KeyEvent&)> onKey;
    std::function<void(const std::string& commit, const std::string& preedit)> onInputMethod;
    // Where the caret is (root points), for the input method's window.
    std::function<Rect()> caretRect;
    bool secure = false;  // no prediction or learning of what is typed
    // The identity that holds the focus for this view (a text field's own),
    // when it is not the key input's.
    std::optional<uint64_t> focusIdentity;
};

// The view `content` receiving keys while it has the focus.
View KeyInput(View content, KeyHandlers handlers);

class KeyboardDispatcher {
public:
    explicit KeyboardDispatcher(ViewRuntime& runtime) : runtime_(runtime) {}
    KeyboardDispatcher(const KeyboardDispatcher&) = delete;
    KeyboardDispatcher& operator=(const KeyboardDispatcher&) = delete;

    void setLayout(std::shared_ptr<const LayoutResult> layout) { layout_ = std::move(layout); }

    // True when a view took the key.
    bool keyPressed(const KeyEvent& event);
    void inputMethod(const std::string& commit, const std::string& preedit);
    // A focused view takes text (the input method is on).
    bool acceptsText() const { return handlers() != nullptr; }
    bool isSecure() const;
    std::optional<Rect> caretRect() const;

private:
    const KeyHandlers* handlers() const;
    bool moveFocus(bool backward);

    ViewRuntime& runtime_;
    std::shared_ptr<const LayoutResult> layout_;
};

}  // namespace ui
