#pragma once
// Preference values: written by views with `.preference<K>(value)`, read by
// ancestors. A subtree's value is the writer's value where a view writes one
// (replacing its children's), else its children's values combined in drawing
// order with the key's `reduce`; a subtree without writers has none.
#include <any>
#include <optional>

#include "ui/core/Node.h"

namespace ui {

std::optional<std::any> collectPreference(const PreferenceKeyInfo& key, const Element& from);

struct PreferenceObserver {
    const PreferenceKeyInfo* key;
    std::function<void(const std::any&)> action;
};
// The observer an element's node installs, if it is `onPreferenceChange`.
const PreferenceObserver* preferenceObserver(const Element& e);

}  // namespace ui
