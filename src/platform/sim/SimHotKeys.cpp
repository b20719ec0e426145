/*
 * Keeps a table of registered key combinations and plays the user's side of it. A registration
 * enters the table only if no other id and no other application has the combination, so a press
 * matches at most one id. The press is then posted to the main loop, and the handler runs from
 * there, not inside the press. Character lookup and paste keystrokes are separate from the table:
 * one reads the current layout, the other appends to a record.
 */
#include "platform/sim/SimHotKeys.h"

#include <algorithm>

namespace platform {

namespace {

// Virtual key codes of the letter positions of the ANSI keyboard.
constexpr std::pair<char, uint32_t> kAnsiLetters[] = {
    {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},
    {'x', 7},  {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14},
    {'r', 15}, {'y', 16}, {'t', 17}, {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35},
    {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46}, {' ', 49},
};

}  // namespace

SimHotKeys::SimHotKeys(rt::MainLoop& loop) : loop_(loop), layout_(ansi()) {}

std::map<char32_t, uint32_t> SimHotKeys::ansi() {
    std::map<char32_t, uint32_t> layout;
    for (auto [c, code] : kAnsiLetters) layout[static_cast<char32_t>(c)] = code;
    return layout;
}

std::map<char32_t, uint32_t> SimHotKeys::dvorak() {
    // What each ANSI position types on the Dvorak layout.
    constexpr std::pair<char, uint32_t> letters[] = {
        {'a', 0},  {'o', 1},  {'e', 2},  {'u', 3},  {'d', 4},  {'i', 5},  {'j', 8},
        {'k', 9},  {'x', 11}, {'p', 15}, {'f', 16}, {'y', 17}, {'r', 31}, {'g', 32},
        {'c', 34}, {'l', 35}, {'n', 37}, {'h', 38}, {'t', 40}, {'s', 41}, {'b', 45},
        {'m', 46}, {'v', 47}, {'w', 43}, {'z', 44}, {'q', 7},  {' ', 49},
    };
    std::map<char32_t, uint32_t> layout;
    for (auto [c, code] : letters) layout[static_cast<char32_t>(c)] = code;
    return layout;
}

bool SimHotKeys::registerHotKey(uint32_t id, uint32_t keyCode, uint32_t modifiers) {
    Combination combination{keyCode, modifiers};
    if (std::find(heldElsewhere_.begin(), heldElsewhere_.end(), combination) !=
        heldElsewhere_.end())
        return false;
    // An id may register its own combination again; only a different id on it is refused.
    for (const auto& [other, c] : registered_) {
        if (c == combination && other != id) return false;
    }
    // Replaces the combination this id had before, so an id has one at a time.
    registered_[id] = combination;
    return true;
}

void SimHotKeys::unregisterHotKey(uint32_t id) {
    registered_.erase(id);
}

std::optional<uint32_t> SimHotKeys::keyCodeFor(char32_t character) {
    if (!layoutReadable_) return std::nullopt;
    // Layouts are keyed by lower case: 'V' (0x56) plus 0x20 gives 'v' (0x76), which is code 9 on
    // ANSI.
    if (character >= U'A' && character <= U'Z') character += U'a' - U'A';
    auto it = layout_.find(character);
    if (it == layout_.end()) return std::nullopt;
    return it->second;
}

bool SimHotKeys::postPasteKeystroke(uint32_t keyCode) {
    if (pasteFails_) return false;
    pastes_.push_back(keyCode);
    return true;
}

bool SimHotKeys::press(uint32_t keyCode, uint32_t modifiers) {
    for (const auto& [id, c] : registered_) {
        if (c == Combination{keyCode, modifiers}) {
            // The id is copied, so unregistering before the loop's turn does not stop the
            // delivery. The handler is the one set when the task runs.
            loop_.post(lifetime_.guard([this, id = id] {
                if (handler_) handler_(id);
            }));
            return true;
        }
    }
    return false;
}

// Blocks later registrations only: a combination already registered stays so and still answers
// presses. Holding twice adds one entry, so one release frees it.
void SimHotKeys::holdElsewhere(Combination combination, bool held) {
    auto it = std::find(heldElsewhere_.begin(), heldElsewhere_.end(), combination);
    if (held && it == heldElsewhere_.end()) heldElsewhere_.push_back(combination);
    if (!held && it != heldElsewhere_.end()) heldElsewhere_.erase(it);
}

}  // namespace platform
