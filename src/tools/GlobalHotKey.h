#pragma once
// The two system-wide shortcuts (clipboard picker, search panel): one
// registered hot key each, the shared table that dispatches their presses,
// the layout's key for a character, and the combinations of the settings.
//
// Guarantees (main thread only):
// - Ids start at 1 and are never given twice, also after a failed
//   registration; a failed registration keeps no action.
// - A press runs the action registered under its id, on the main thread;
//   an id without an action does nothing.
// - Destroying a `GlobalHotKey` does not unregister it: the owner calls
//   `unregister()` first.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/StatusStyle.h"

#include "platform/HotKeys.h"

namespace tools {

// The dispatch table of one process's hot keys over the platform's.
class HotKeyTable {
public:
    explicit HotKeyTable(platform::HotKeys& hotKeys);
    platform::HotKeys& hotKeys() { return hotKeys_; }
    size_t actionCount() const { return actions_.size(); }

private:
    friend class GlobalHotKey;
    platform::HotKeys& hotKeys_;
    uint32_t nextID_ = 1;
    std::map<uint32_t, std::function<void()>> actions_;
};

class GlobalHotKey {
public:
    // None when the combination cannot be registered (held elsewhere).
    static std::unique_ptr<GlobalHotKey> make(HotKeyTable& table, uint32_t keyCode,
                                              uint32_t modifiers, std::function<void()> action,
                                              platform::HotKeyPurpose purpose = platform::HotKeyPurpose::other);
    void unregister();
    uint32_t id() const { return id_; }
    bool isRegistered() const { return registered_; }

private:
    GlobalHotKey(HotKeyTable& table, uint32_t id) : table_(table), id_(id) {}
    HotKeyTable& table_;
    uint32_t id_;
    bool registered_ = true;
};

struct KeyboardLayout {
    // The key code that types `character` in the current layout, else
    // `fallback`.
    static uint32_t keyCode(platform::HotKeys& hotKeys, char32_t character, uint32_t fallback);
};

// How the installed desktop writes `key` held with `modifiers`: the Mac's
// glyphs in the Mac's order ("⇧⌘V"), or on a Linux desktop the keys' names
// in that order, joined by "+" ("Shift+Super+V").
std::string shortcutLabel(uint32_t modifiers, std::string_view key);

// The combination a shortcut setting stands for; none for `off`.
struct HotKeyCombination {
    uint32_t modifiers = 0;
    std::string label;  // as the desktop names it (`shortcutLabel`)
};
std::optional<HotKeyCombination> combination(app::ClipboardShortcut shortcut);
std::optional<HotKeyCombination> combination(app::SearchShortcut shortcut);

inline constexpr uint32_t kVKeyFallback = 9;
inline constexpr uint32_t kSpaceKeyCode = 49;

}  // namespace tools
