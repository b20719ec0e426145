#include "tools/GlobalHotKey.h"

#include "platform/HotKeys.h"

namespace tools {

using namespace platform::HotKeyModifier;

HotKeyTable::HotKeyTable(platform::HotKeys& hotKeys) : hotKeys_(hotKeys) {
    hotKeys_.setHandler([this](uint32_t id) {
        auto it = actions_.find(id);
        if (it == actions_.end()) return;
        auto action = it->second;  // the action may unregister itself
        action();
    });
}

std::unique_ptr<GlobalHotKey> GlobalHotKey::make(HotKeyTable& table, uint32_t keyCode,
                                                 uint32_t modifiers, std::function<void()> action) {
    const uint32_t id = table.nextID_++;
    if (!table.hotKeys_.registerHotKey(id, keyCode, modifiers)) return nullptr;
    table.actions_[id] = std::move(action);
    return std::unique_ptr<GlobalHotKey>(new GlobalHotKey(table, id));
}

void GlobalHotKey::unregister() {
    if (registered_) table_.hotKeys_.unregisterHotKey(id_);
    registered_ = false;
    table_.actions_.erase(id_);
}

uint32_t KeyboardLayout::keyCode(platform::HotKeys& hotKeys, char32_t character,
                                 uint32_t fallback) {
    return hotKeys.keyCodeFor(character).value_or(fallback);
}

std::optional<HotKeyCombination> combination(app::ClipboardShortcut shortcut) {
    switch (shortcut) {
        case app::ClipboardShortcut::off:
            return std::nullopt;
        case app::ClipboardShortcut::shiftCommandV:
            return HotKeyCombination{shift | command, "⇧⌘V"};
        case app::ClipboardShortcut::controlCommandV:
            return HotKeyCombination{control | command, "⌃⌘V"};
        case app::ClipboardShortcut::optionCommandV:
            return HotKeyCombination{option | command, "⌥⌘V"};
        case app::ClipboardShortcut::controlOptionV:
            return HotKeyCombination{control | option, "⌃⌥V"};
    }
    return std::nullopt;
}

std::optional<HotKeyCombination> combination(app::SearchShortcut shortcut) {
    switch (shortcut) {
        case app::SearchShortcut::off:
            return std::nullopt;
        case app::SearchShortcut::optionSpace:
            return HotKeyCombination{option, "⌥Space"};
        case app::SearchShortcut::controlOptionSpace:
            return HotKeyCombination{control | option, "⌃⌥Space"};
        case app::SearchShortcut::shiftCommandSpace:
            return HotKeyCombination{shift | command, "⇧⌘Space"};
    }
    return std::nullopt;
}

}  // namespace tools
