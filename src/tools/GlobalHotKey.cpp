/*
 * Ties system-wide hot keys to actions and names key combinations for display. `HotKeyTable`
 * installs one handler and looks up the action by id; `GlobalHotKey::make` adds an entry and
 * `unregister` takes it out. The `combination` functions turn a setting into a modifier mask with
 * its label.
 */
#include "tools/GlobalHotKey.h"

#include "app/Services.h"
#include "platform/HotKeys.h"

namespace tools {

using namespace platform::HotKeyModifier;

HotKeyTable::HotKeyTable(platform::HotKeys& hotKeys) : hotKeys_(hotKeys) {
    // The handler captures `this`, so the table must stay at its address for as long as the
    // handler can be called.
    hotKeys_.setHandler([this](uint32_t id) {
        auto it = actions_.find(id);
        // An id without an action, such as one already unregistered, is ignored.
        if (it == actions_.end()) return;
        auto action = it->second;  // the action may unregister itself
        action();
    });
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(HotKeyTable& table, uint32_t keyCode,
                                                 uint32_t modifiers, std::function<void()> action,
                                                 platform::HotKeyPurpose purpose) {
    // The id is used up even if the registration fails, so a later key does not get the same one.
    const uint32_t id = table.nextID_++;
    if (!table.hotKeys_.registerHotKeyFor(id, keyCode, modifiers, purpose)) return nullptr;
    // Stored only after the system accepted the key; a refused one leaves no entry behind and the
    // caller gets null.
    table.actions_[id] = std::move(action);
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(table, id));
}

// May be called repeatedly: the flag prevents a second system call, and erasing an absent id does
// nothing.
void GlobalHotKey::unregister() {
    if (registered_) table_.hotKeys_.unregisterHotKey(id_);
    registered_ = false;
    table_.actions_.erase(id_);
}

uint32_t KeyboardLayout::keyCode(platform::HotKeys& hotKeys, char32_t character,
                                 uint32_t fallback) {
    return hotKeys.keyCodeFor(character).value_or(fallback);
}

std::string shortcutLabel(uint32_t modifiers, std::string_view key) {
    // The Mac's order of its modifiers, which a Linux desktop's words keep.
    struct Name {
        uint32_t modifier;
        const char* glyph;
        const char* word;
    };
    // The order here is the order in the label, whatever the mask: shift and command with "V" give
    // "⇧⌘V", or "Shift+Super+V" in words.
    static constexpr Name kNames[] = {
        {control, "⌃", "Ctrl"}, {option, "⌥", "Alt"}, {shift, "⇧", "Shift"}, {command, "⌘", "Super"}};
    const bool words = app::followsLinuxDesktop();
    std::string label;
    for (const Name& n : kNames) {
        if (!(modifiers & n.modifier)) continue;
        label += words ? n.word : n.glyph;
        if (words) label += '+';
    }
    return label + std::string(key);
}

namespace {

HotKeyCombination named(uint32_t modifiers, std::string_view key) {
    // Mask and label come from the same value, so the text shown cannot differ from the keys.
    return HotKeyCombination{modifiers, shortcutLabel(modifiers, key)};
}

}  // namespace

std::optional<HotKeyCombination> combination(app::ClipboardShortcut shortcut) {
    switch (shortcut) {
        case app::ClipboardShortcut::off:
            return std::nullopt;
        case app::ClipboardShortcut::shiftCommandV:
            return named(shift | command, "V");
        case app::ClipboardShortcut::controlCommandV:
            return named(control | command, "V");
        case app::ClipboardShortcut::optionCommandV:
            return named(option | command, "V");
        case app::ClipboardShortcut::controlOptionV:
            return named(control | option, "V");
    }
    // Reached only by a value outside the enumeration, which is treated like `off`.
    return std::nullopt;
}

std::optional<HotKeyCombination> combination(app::SearchShortcut shortcut) {
    switch (shortcut) {
        case app::SearchShortcut::off:
            return std::nullopt;
        case app::SearchShortcut::optionSpace:
            return named(option, "Space");
        case app::SearchShortcut::controlOptionSpace:
            return named(control | option, "Space");
        case app::SearchShortcut::shiftCommandSpace:
            return named(shift | command, "Space");
    }
    return std::nullopt;
}

}  // namespace tools
