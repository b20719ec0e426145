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

namespace {

// Whether two subtrees show the same views, element by element.
bool sameShape(const std::vector<Element*>& a, const std::vector<Element*>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const Element& x = *a[i];
        const Element& y = *b[i];
        if (x.identity != y.identity || !x.node != !y.node) return false;
        if (x.node && x.node->contentKey(x) != y.node->contentKey(y)) return false;
        if (!sameShape(x.children, y.children)) return false;
    }
    return true;
}

}  // namespace

LayoutResult::Rebuild LayoutResult::rebuild(Element& e) {
    if (!e.node) return Rebuild::failed;
    std::vector<Element*> oldChildren = std::move(e.children);
    std::unique_ptr<ElementState> oldState = std::move(e.state);
    std::vector<Element::Measured> oldCache = std::move(e.cache);
    e.children.clear();
    e.cache.clear();
    LayoutContext ctx(arena_, values_, &spare_);
    ViewRuntime* rt = values_ ? values_->runtime() : nullptr;
    const size_t waits = rt ? rt->timelineWaits() : 0;
    ctx.setRebuilding(&e, oldState.get());
    e.node->build(e, ctx);
    ctx.setRebuilding(nullptr, nullptr);
    // The timeline itself notes its next entry; one more is a timeline
    // inside, whose wait names an element of the new subtree.
    const bool innerWaits = rt && rt->timelineWaits() > waits + 1;
    if (oldState && e.state && !innerWaits && e.node->showsSameContent(*oldState, *e.state)) {
        recycle(std::move(e.children));
        e.children = std::move(oldChildren);
        e.state = std::move(oldState);
        e.cache = std::move(oldCache);
        return Rebuild::unchanged;
    }
    if (oldState && e.state && !innerWaits && e.children.empty() &&
        e.node->drawsSameViewsAgain(*oldState, *e.state)) {
        e.children = std::move(oldChildren);
        e.cache = std::move(oldCache);
        return Rebuild::redrawn;
    }
    bool replaced = sameShape(oldChildren, e.children);
    for (const Element::Measured& m : oldCache) {
        if (!replaced) break;
        if (ctx.sizeThatFits(e, m.proposal) != m.size) replaced = false;
    }
    if (!replaced) {
        if (e.state) replaced_.push_back(std::move(e.state));
        e.children = std::move(oldChildren);
        e.state = std::move(oldState);
        e.cache = std::move(oldCache);
        return Rebuild::failed;
    }
    ctx.place(e, e.frame);
    e.forgetInk();
    // Nothing points into the subtree replaced any more: its elements let
    // go of what they showed (the old state holds their nodes, so it goes
    // after them) and serve the next rebuild. A timeline rebuilt every
    // frame then keeps the arena as it is instead of growing it until the
    // whole tree must be laid out again.
    recycle(std::move(oldChildren));
    oldState.reset();
    indexed_ = false;
    tags_.clear();
    identities_.clear();
    return Rebuild::built;
}

void LayoutResult::recycle(std::vector<Element*> elements) {
    // An element's state may own the nodes its children point at (a
    // timeline's content holds the view it built), so the whole subtree is
    // gathered while every node is alive, and emptied from the last found
    // back: each child goes before the element whose state owns its node.
    std::vector<Element*> gathered;
    while (!elements.empty()) {
        Element* x = elements.back();
        elements.pop_back();
        gathered.push_back(x);
        for (Element* c : x->children) elements.push_back(c);
        if (x->node) {
            if (const Element* aux = x->node->auxiliary(*x))
                elements.push_back(const_cast<Element*>(aux));
        }
    }
    for (auto it = gathered.rbegin(); it != gathered.rend(); ++it) {
        **it = Element{};
        spare_.push_back(*it);
    }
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
