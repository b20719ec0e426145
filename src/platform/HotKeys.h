#pragma once
// System-wide keyboard shortcuts, the current layout's keys, and the paste
// keystroke sent to the application in front.
//
// Key codes are the virtual key codes of the ANSI keyboard (9 is the key in
// the V position, 49 is Space) whatever the layout; a backend maps them to
// its own physical keys. Modifier masks are the `HotKeyModifier` bits.
//
// Guarantees:
// - `registerHotKey` answers synchronously: false when the combination is
//   held by another application (or cannot be grabbed at all); nothing is
//   then registered under that id.
// - The handler runs on the main thread, after the press, once per press of
//   a registered combination, with the id it was registered under.
// - Main thread only otherwise.
#include <cstdint>
#include <functional>
#include <optional>

namespace platform {

// What a key opens. Desktops whose key service binds keys to named actions,
// or to commands, name a registration after it.
enum class HotKeyPurpose { other, search, clipboardPicker };

namespace HotKeyModifier {
inline constexpr uint32_t command = 0x100;
inline constexpr uint32_t shift = 0x200;
inline constexpr uint32_t option = 0x800;
inline constexpr uint32_t control = 0x1000;
}  // namespace HotKeyModifier

class HotKeys {
public:
    using Handler = std::function<void(uint32_t id)>;
    virtual ~HotKeys() = default;

    virtual bool registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) = 0;
    // The same for a key that opens `purpose`. The desktop's key service may
    // answer after this returns: true then means the key was handed to it.
    virtual bool registerHotKeyFor(uint32_t id, uint32_t keyCode, uint32_t modifiers, HotKeyPurpose purpose) {
        (void)purpose;
        return registerHotKey(id, keyCode, modifiers);
    }
    // Releases the combination at once; an unknown id does nothing.
    virtual void unregisterHotKey(uint32_t id) = 0;
    virtual void setHandler(Handler handler) = 0;

    // The key code (0...127) that types `character` without modifiers in the
    // current layout, the lowest when several do; none when no key does or
    // the layout cannot be read.
    virtual std::optional<uint32_t> keyCodeFor(char32_t character) = 0;

    // Presses and releases the platform's paste combination on `keyCode`
    // (the key that types "v") into the application in front; false when
    // the events could not be made.
    virtual bool postPasteKeystroke(uint32_t keyCode) = 0;
    // Whether a paste keystroke can reach the application in front at all;
    // where it cannot, a choice is copied instead.
    virtual bool canPostPasteKeystroke() const { return true; }

    // The window server's time of the press the handler runs for (or last
    // ran for), which a window taking the keyboard for it names; 0 where
    // the platform keeps none (the current time is taken then).
    virtual uint32_t pressTime() const { return 0; }

    // False where the desktop keeps system-wide keys to itself and the
    // registered keys reach the application only while some of its windows
    // have the focus (X windows on a Wayland desktop without a key service):
    // there the user binds the application's commands to keys instead.
    virtual bool takesKeysEverywhere() const { return true; }
};

}  // namespace platform
