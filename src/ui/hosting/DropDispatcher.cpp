/*
 * Makes views drop targets or drag sources, and steers a file drag to one target at a time. onDrop
 * wraps a view in a node holding its handlers, and targetAt looks for such nodes along the hit
 * path. dragMoved, dragExited and beginDrop pass their result to setTargeted, which keeps the
 * identity and binding of the current target. beginDrop copies out what deliver needs, so deliver
 * touches no layout.
 */
#include "ui/hosting/DropDispatcher.h"

#include "ui/hosting/HitTest.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

class DropNode final : public UnaryNode {
public:
    DropNode(View child, DropHandlers h) : UnaryNode(std::move(child)), handlers_(std::move(h)) {}
    const DropHandlers& handlers() const { return handlers_; }

private:
    DropHandlers handlers_;
};

// A drag source: once the pointer has moved a few points with the button
// down, the presenter carries the payload out of the window.
class DragSourceNode final : public BuiltChildNode {
public:
    DragSourceNode(View child, std::function<DragPayload()> payload)
        : child_(std::move(child)), payload_(std::move(payload)) {}

protected:
    View makeChild(Element&, LayoutContext& ctx) const override {
        ViewRuntime* rt = ctx.runtime();
        auto started = std::make_shared<std::optional<Point>>();
        DragGesture g;
        g.minimumDistance = 4;
        g.onChanged = [rt, started, payload = payload_](const DragValue& v) {
            // Once per press: a press is known by where it began.
            if (*started && **started == v.startLocation) return;
            *started = v.startLocation;
            if (rt && rt->presenter() && payload) rt->presenter()->startDrag(payload(), v.location);
        };
        // Without this, a second press beginning at the same point would be taken for the first
        // and start no drag.
        g.onEnded = [started](const DragValue&) { started->reset(); };
        return child_.gesture(std::move(g));
    }

private:
    View child_;
    std::function<DragPayload()> payload_;
};

}  // namespace

const DropHandlers* dropHandlers(const Element& e) {
    const auto* n = dynamic_cast<const DropNode*>(e.node);
    return n ? &n->handlers() : nullptr;
}

View View::onDrop(Binding<bool> isTargeted, std::function<bool(const DropInfo&)> perform) const {
    return View(std::make_shared<DropNode>(*this, DropHandlers{isTargeted, std::move(perform)}));
}

View View::onDrag(std::function<DragPayload()> payload) const {
    return View(std::make_shared<DragSourceNode>(*this, std::move(payload)));
}

const Element* DropDispatcher::targetAt(Point p) const {
    if (!layout_) return nullptr;
    const auto path = hitTest(layout_->root(), p, layout_->values());
    // Deepest first. A disabled target is passed over, so an enabled one around it can still take
    // the drop.
    for (size_t i = path.size(); i-- > 0;) {
        if (dropHandlers(*path[i]) && path[i]->env->isEnabled) return path[i];
    }
    return nullptr;
}

void DropDispatcher::setTargeted(const Element* e) {
    const std::optional<uint64_t> id = e ? std::optional(e->identity) : std::nullopt;
    // Moves within one target stop here, so its binding is not written again on every move.
    if (id == targeted_) return;
    auto old = std::move(targetedBinding_);
    // A moved-from optional still counts as filled; the reset empties it for a target without a
    // binding, or for none.
    targetedBinding_.reset();
    targeted_ = id;
    if (e) targetedBinding_ = dropHandlers(*e)->isTargeted;
    // Both members already describe the new target, so code run by these writes sees the new
    // state.
    if (old) old->set(false);
    if (targetedBinding_) targetedBinding_->set(true);
}

bool DropDispatcher::dragMoved(Point p, bool offersFiles) {
    // Keeps the elements alive through the call, even if a binding write leads to setLayout.
    const auto keep = layout_;
    const Element* target = offersFiles ? targetAt(p) : nullptr;
    setTargeted(target);
    return target != nullptr;
}

void DropDispatcher::dragExited() {
    const auto keep = layout_;
    setTargeted(nullptr);
}

std::optional<DropDispatcher::PendingDrop> DropDispatcher::beginDrop(Point p, bool offersFiles) {
    const auto keep = layout_;
    const Element* target = offersFiles ? targetAt(p) : nullptr;
    std::optional<PendingDrop> drop;
    // targetAt returns only elements with handlers, so the dereference holds.
    if (target) drop = PendingDrop{dropHandlers(*target)->perform, toLocal(*target, p, layout_->values())};
    setTargeted(nullptr);
    return drop;
}

bool DropDispatcher::deliver(const PendingDrop& drop, std::optional<std::vector<std::string>> files) {
    if (!drop.perform || (files && files->empty())) return false;
    DropInfo info;
    info.location = drop.location;
    if (files) {
        info.files = std::move(*files);
    } else {
        info.unread = true;
    }
    return drop.perform(info);
}

bool DropDispatcher::dropped(Point p, const std::vector<std::string>& files) {
    // An empty list counts as offering no files: no target is chosen, yet targeting still ends.
    const auto drop = beginDrop(p, !files.empty());
    return drop && deliver(*drop, files);
}

}  // namespace ui
