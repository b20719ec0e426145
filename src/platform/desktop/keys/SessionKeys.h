#pragma once
// A Wayland desktop's own service for system-wide keys: the compositor
// takes the key whatever window has the focus, which no grab of a client
// can do there. One binding per purpose (the search panel, the clipboard
// picker), named after it.
//
// - `bind` and `unbind` answer at once; the desktop's answer comes later,
//   on the main loop: `refused` when it would not take the combination
//   (another program holds it), `pressed` on every press.
// - Binding a purpose again replaces its combination.
// - The key of each purpose is its own (Space for the search, V for the
//   picker): a desktop binds symbols, not the key positions of a layout.
// - Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/HotKeys.h"

namespace platform {

class SessionKeys {
public:
    virtual ~SessionKeys() = default;
    virtual void bind(HotKeyPurpose purpose, uint32_t modifiers) = 0;
    virtual void unbind(HotKeyPurpose purpose) = 0;
    // The press time of the last press, where the desktop says one; 0 else.
    virtual uint32_t pressTime() const { return 0; }

    std::function<void(HotKeyPurpose)> pressed;
    std::function<void(HotKeyPurpose)> refused;
};

// How each desktop writes a purpose's combination.
namespace chords {
// The action's stable name: "search", "clipboard-picker"; none for `other`.
std::optional<std::string> actionName(HotKeyPurpose purpose);
// The purpose an action name stands for.
std::optional<HotKeyPurpose> purposeOf(std::string_view actionName);
// The key as a Qt key code with its modifiers (the kglobalaccel form).
int qtKey(HotKeyPurpose purpose, uint32_t modifiers);
// The accelerator of GTK and GNOME's settings: "<Control><Alt>space".
std::string gnomeAccelerator(HotKeyPurpose purpose, uint32_t modifiers);
// The trigger of the freedesktop shortcuts convention: "CTRL+ALT+space".
std::string portalTrigger(HotKeyPurpose purpose, uint32_t modifiers);
}  // namespace chords

}  // namespace platform
