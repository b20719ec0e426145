/*
 * Translates a hot key purpose and a HotKeyModifier mask into the spellings used by Qt, GNOME and
 * the portal convention, and a purpose to and from its action name. The three writers share
 * keyOf() for the key and walk kModifiers for the modifiers, so a row added there reaches all
 * three. Mask bits with no row are left out of the result.
 */
#include "platform/desktop/keys/SessionKeys.h"

namespace platform::chords {

namespace {

using namespace HotKeyModifier;

struct Modifier {
    uint32_t mask;
    int qt;
    const char* gnome;
    const char* portal;
};
// Written in the order each convention lists them.
constexpr Modifier kModifiers[] = {
    {shift, 0x02000000, "<Shift>", "SHIFT"},
    {control, 0x04000000, "<Control>", "CTRL"},
    {option, 0x08000000, "<Alt>", "ALT"},
    {command, 0x10000000, "<Super>", "LOGO"},
};

// The key's symbol name (keysym) and its Qt key code.
struct Key {
    const char* symbol;
    int qt;
};
Key keyOf(HotKeyPurpose purpose) {
    // Any other purpose, `other` included, falls through to Space, so callers that must exclude
    // `other` have to check actionName() first.
    if (purpose == HotKeyPurpose::clipboardPicker) return {"v", 0x56};
    return {"space", 0x20};
}

}  // namespace

std::optional<std::string> actionName(HotKeyPurpose purpose) {
    switch (purpose) {
        case HotKeyPurpose::search:
            return "search";
        case HotKeyPurpose::clipboardPicker:
            return "clipboard-picker";
        case HotKeyPurpose::other:
            break;
    }
    return std::nullopt;
}

std::optional<HotKeyPurpose> purposeOf(std::string_view name) {
    // `other` is not tried, since its actionName() is nullopt and never equals a name.
    for (const auto purpose : {HotKeyPurpose::search, HotKeyPurpose::clipboardPicker})
        if (actionName(purpose) == name) return purpose;
    return std::nullopt;
}

int qtKey(HotKeyPurpose purpose, uint32_t modifiers) {
    int key = keyOf(purpose).qt;
    // Control and Option with Space give 0x04000000 | 0x08000000 | 0x20 = 0x0C000020.
    for (const Modifier& m : kModifiers)
        if (modifiers & m.mask) key |= m.qt;
    return key;
}

std::string gnomeAccelerator(HotKeyPurpose purpose, uint32_t modifiers) {
    std::string text;
    for (const Modifier& m : kModifiers)
        if (modifiers & m.mask) text += m.gnome;
    return text + keyOf(purpose).symbol;
}

std::string portalTrigger(HotKeyPurpose purpose, uint32_t modifiers) {
    std::string text;
    for (const Modifier& m : kModifiers)
        if (modifiers & m.mask) text += std::string(m.portal) + "+";
    return text + keyOf(purpose).symbol;
}

}  // namespace platform::chords
