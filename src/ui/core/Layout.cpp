#include "ui/core/Layout.h"

#include "ui/core/Preferences.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

LayoutResult::LayoutResult(View root, Size container, Environment env, const ValueResolver* values)
    : view_(std::move(root)), container_(container), values_(values) {
    LayoutContext ctx(arena_, values_);
    root_ = ctx.build(view_, nullptr, 0, std::make_shared<const Environment>(std::move(env)));
    const Size s = ctx.sizeThatFits(*root_, ProposedSize::of(container));
    ctx.place(*root_, {(container.width - s.width) / 2, (container.height - s.height) / 2, s.width,
                       s.height});
    // A host's runtime animates the frames and hears from the nodes.
    if (ViewRuntime* rt = values_ ? values_->runtime() : nullptr) rt->didLayout(*this, *root_);
}

void LayoutResult::index() const {
    if (indexed_) return;
    indexed_ = true;
    // Depth-first in drawing order, so the first of equal tags wins.
    std::vector<const Element*> stack{root_};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        identities_.emplace(e->identity, e);
        if (e->tag) tags_.emplace(std::string_view(*e->tag), e);
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
        if (e->node) {
            if (const Element* extra = e->node->auxiliary(*e)) stack.push_back(extra);
        }
    }
}

const Element* LayoutResult::find(std::string_view tag) const {
    index();
    auto it = tags_.find(tag);
    return it == tags_.end() ? nullptr : it->second;
}

std::optional<Rect> LayoutResult::frame(std::string_view tag) const {
    const Element* e = find(tag);
    if (!e || !e->placed) return std::nullopt;
    return e->frame;
}

const Element* LayoutResult::findIdentity(uint64_t identity) const {
    index();
    auto it = identities_.find(identity);
    return it == identities_.end() ? nullptr : it->second;
}

std::any LayoutResult::preferenceValue(const PreferenceKeyInfo& key, const Element& from) {
    std::optional<std::any> v = collectPreference(key, from);
    return v ? *v : key.defaultValue();
}

std::vector<LayoutResult::PreferenceObservation> LayoutResult::preferenceObservations() const {
    std::vector<PreferenceObservation> out;
    std::vector<const Element*> stack{root_};
    while (!stack.empty()) {
        const Element* e = stack.back();
        stack.pop_back();
        if (const auto* obs = preferenceObserver(*e)) {
            out.push_back({e->identity, obs->key, preferenceValue(*obs->key, *e), &obs->action});
        }
        for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
    }
    return out;
}

Size fittingSize(const View& view, Environment env) {
    std::deque<Element> arena;
    LayoutContext ctx(arena);
    Element* root =
        ctx.build(view, nullptr, 0, std::make_shared<const Environment>(std::move(env)));
    return ctx.sizeThatFits(*root, ProposedSize::unspecified());
}

}  // namespace ui
