/*
 * Attaches preference values and observers to views as pass-through unary nodes, and gathers a
 * key's value from a built element tree. Values travel upwards: `collectPreference` searches down
 * from an element and merges what the writers beneath it hold. Nothing here runs an observer's
 * action; `preferenceObserver` only hands it out.
 */
#include "ui/core/Preferences.h"

namespace ui {

namespace {

class PreferenceWriterNode final : public UnaryNode {
public:
    PreferenceWriterNode(View child, const PreferenceKeyInfo& key, std::any value)
        : UnaryNode(std::move(child)), key_(key), value_(std::move(value)) {}
    const PreferenceKeyInfo& key() const { return key_; }
    const std::any& value() const { return value_; }

private:
    // Held by reference, as the observer holds a pointer, so the key must outlive the view.
    const PreferenceKeyInfo& key_;
    std::any value_;
};

class PreferenceObserverNode final : public UnaryNode {
public:
    PreferenceObserverNode(View child, const PreferenceKeyInfo& key,
                           std::function<void(const std::any&)> action)
        : UnaryNode(std::move(child)), observer_{&key, std::move(action)} {}
    const PreferenceObserver* observedPreference() const override { return &observer_; }

private:
    PreferenceObserver observer_;
};

}  // namespace

std::optional<std::any> collectPreference(const PreferenceKeyInfo& key, const Element& from) {
    // The outermost writer wins: its subtree is not searched, so writers of the same key further
    // down are hidden. Keys match by `type`, not by address.
    if (const auto* w = dynamic_cast<const PreferenceWriterNode*>(from.node);
        w && w->key().type == key.type) {
        return w->value();
    }
    std::optional<std::any> acc;
    for (const Element* c : from.children) {
        std::optional<std::any> v = collectPreference(key, *c);
        // Children without a value are skipped rather than reduced as a default: for 3, none, 5
        // the only call is `reduce(3, 5)`, in child order.
        if (!v) continue;
        if (!acc) {
            acc = std::move(v);
        } else {
            key.reduce(*acc, *v);
        }
    }
    return acc;
}

const PreferenceObserver* preferenceObserver(const Element& e) {
    return e.node ? e.node->observedPreference() : nullptr;
}

View View::preference(const PreferenceKeyInfo& key, std::any value) const {
    return View(std::make_shared<PreferenceWriterNode>(*this, key, std::move(value)));
}

View View::onPreferenceChange(const PreferenceKeyInfo& key,
                              std::function<void(const std::any&)> action) const {
    return View(std::make_shared<PreferenceObserverNode>(*this, key, std::move(action)));
}

}  // namespace ui
