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
    built_ = arena_.size();
}

namespace {

// The elements of two subtrees in order, while they show the same views:
// how many the first has, or nothing where they differ.
std::optional<size_t> sameShape(const std::vector<Element*>& a, const std::vector<Element*>& b) {
    if (a.size() != b.size()) return std::nullopt;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const Element& x = *a[i];
        const Element& y = *b[i];
        if (x.identity != y.identity || !x.node != !y.node) return std::nullopt;
        if (x.node && x.node->contentKey(x) != y.node->contentKey(y)) return std::nullopt;
        std::optional<size_t> below = sameShape(x.children, y.children);
        if (!below) return std::nullopt;
        count += 1 + *below;
    }
    return count;
}

}  // namespace

bool LayoutResult::rebuild(Element& e) {
    if (!e.node) return false;
    std::vector<Element*> oldChildren = std::move(e.children);
    std::unique_ptr<ElementState> oldState = std::move(e.state);
    std::vector<Element::Measured> oldCache = std::move(e.cache);
    e.children.clear();
    e.cache.clear();
    LayoutContext ctx(arena_, values_);
    e.node->build(e, ctx);
    std::optional<size_t> replaced = sameShape(oldChildren, e.children);
    for (const Element::Measured& m : oldCache) {
        if (!replaced) break;
        if (ctx.sizeThatFits(e, m.proposal) != m.size) replaced.reset();
    }
    if (!replaced) {
        if (e.state) replaced_.push_back(std::move(e.state));
        e.children = std::move(oldChildren);
        e.state = std::move(oldState);
        e.cache = std::move(oldCache);
        return false;
    }
    ctx.place(e, e.frame);
    discarded_ += *replaced;
    if (oldState) replaced_.push_back(std::move(oldState));
    indexed_ = false;
    tags_.clear();
    identities_.clear();
    return true;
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
