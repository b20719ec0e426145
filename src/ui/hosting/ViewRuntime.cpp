/*
 * Keeps what has to outlast a single frame, by view identity: moving numbers, transitions, state,
 * keyframe runs and lifecycle records. A whole frame runs from beginFrame, which fixes the time
 * and the transaction, through didLayout, which turns target frames into shown ones and starts
 * transitions, to endFrame, which lets go of what is no longer live. Drawing in between reads
 * numbers through value and valueFor and asks drawReplacing and drawRemoved for views in
 * transition. A frame of timelines takes the shorter path of dueTimelines, didRebuild and
 * endTimelineFrame, and leaves the record of the last whole layout alone. Nearly everything is
 * sampled at `time_`, so beginFrame has to come first.
 */
#include "ui/hosting/ViewRuntime.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <deque>

#include "ui/motion/ContentTransition.h"
#include "ui/motion/TextTransition.h"

namespace ui {

namespace {

// Layout inputs are read at their targets: the geometry pass animates the
// frames they produce.
bool isLayoutSlot(uint32_t slot) {
    return slot == slotFrameWidth || slot == slotFrameHeight || slot == slotPaddingTop ||
           slot == slotPaddingLeading || slot == slotPaddingBottom || slot == slotPaddingTrailing;
}

// Draws a transition's subject: the live view (or a removed one) inside the
// transition's modifier states.
class ProxyNode final : public Node {
public:
    ProxyNode(const Element* target, Point shift, const ValueResolver* values)
        : target_(target), shift_(shift), values_(values) {}
    // Dimensions the proposal leaves open come from the target's frame, or are zero for the empty
    // proxy that probe uses.
    Size sizeThatFits(Element&, ProposedSize p, LayoutContext&) const override {
        return p.replacingUnspecified(target_ ? target_->frame.size() : Size{});
    }
    void draw(const Element&, DrawContext& dc) const override {
        if (!target_) return;
        QPainter& p = dc.painter;
        p.save();
        p.translate(shift_.x, shift_.y);
        // The subject reads its numbers from the runtime again, not from the interpolating
        // resolver of the modifiers round it.
        DrawContext inner(p, dc.deviceScale, values_);
        inner.drawDirect(*target_);
        p.restore();
    }

private:
    const Element* target_;
    Point shift_;
    const ValueResolver* values_;
};

// Reads every number at its target and remembers it (the start state of a
// transition).
class RecordingResolver final : public ValueResolver {
public:
    explicit RecordingResolver(std::unordered_map<uint64_t, double>& out) : out_(out) {}
    double value(uint64_t identity, uint32_t slot, double target) const override {
        // InterpolatingResolver looks numbers up by the same hash, so the two must change
        // together. A slot read twice keeps the later target.
        out_[hashCombine(identity, slot)] = target;
        return target;
    }

private:
    std::unordered_map<uint64_t, double>& out_;
};

// Interpolates each number from the start state to its target.
class InterpolatingResolver final : public ValueResolver {
public:
    InterpolatingResolver(const std::unordered_map<uint64_t, double>& from, double progress)
        : from_(from), p_(progress) {}
    double value(uint64_t identity, uint32_t slot, double target) const override {
        auto it = from_.find(hashCombine(identity, slot));
        // A number the start state never read has nothing to start from and shows its target at
        // once.
        if (it == from_.end()) return target;
        // Recorded as 0.8 with a target of 1, a number reads 0.9 at progress 0.5. Progress is not
        // clamped here, so a spring that passes 1 carries the number past its target.
        return it->second + (target - it->second) * p_;
    }

private:
    const std::unordered_map<uint64_t, double>& from_;
    double p_;
};

}  // namespace

struct ViewRuntime::TransitionRun {
    // The parent a removed view is drawn in, and where that parent stood at the time. Insertions
    // leave both unset.
    uint64_t anchor = 0;
    Point anchorOrigin;
    // Owns the tree `old` points into, which would otherwise go once a newer layout replaces it.
    std::shared_ptr<const LayoutResult> oldLayout;
    const Element* old = nullptr;
    // Builds the modifiers the run moves towards: the identity state for an insertion, the active
    // one for a removal.
    AnyTransition::State to;
    // The numbers of the opposite state, filled once by probe when the run starts.
    std::unordered_map<uint64_t, double> from;
    AnimatedValue progress;
    // Root identity for building the modifier tree. The probe and each later drawRun must use the
    // same one, or the keys in `from` would not be found.
    uint64_t seed = 0;
};

ViewRuntime::ViewRuntime(rt::MainLoop& loop) : loop_(loop), origin_(loop.now()) {}

ViewRuntime::~ViewRuntime() {
    // Completions still waiting are released so that their callers hear.
    for (auto& [k, v] : values_) v.stop(&loop_);
    for (auto& [k, r] : insertions_) r->progress.stop(&loop_);
    for (auto& r : removals_) r->progress.stop(&loop_);
    for (auto& [k, r] : contentRuns_) r->progress.stop(&loop_);
}

// --- Frames

void ViewRuntime::beginFrame(Transaction transaction) {
    transaction_ = std::move(transaction);
    // Read once, so that all motions of the frame are sampled at the same instant.
    frameTime_ = loop_.now();
    frameDate_ = loop_.wallNow();
    time_ = rt::toSeconds(frameTime_ - origin_);
    ++frame_;
    inFrame_ = true;
    // Drivers, continuous motion and requested times hold for one frame only: whatever still needs
    // frames has to report again during this one.
    driving_.clear();
    continuous_ = false;
    requested_.reset();
    live_.clear();
    inserted_.clear();
}

void ViewRuntime::didLayout(const LayoutResult& layout, Element& root) {
    currentLayout_ = &layout;
    live_.clear();
    inserted_.clear();
    visit(root, Rect{}, Rect{}, false);
    // Insertions wait until the walk is over, when the frames they take their size from are the
    // shown ones.
    for (const Element* e : inserted_) startInsertion(*e);
    if (previousLayout_) {
        // Walks the old tree down through views that are still live. The first missing one on a
        // branch starts a removal and the walk stops there, so its children leave with it and not
        // each on their own.
        std::vector<const Element*> stack{&previousLayout_->root()};
        while (!stack.empty()) {
            const Element* e = stack.back();
            stack.pop_back();
            if (!live_.count(e->identity)) {
                if (e->parent && live_.count(e->parent->identity))
                    startRemoval(previousLayout_, *e);
                continue;
            }
            for (const Element* c : e->children) stack.push_back(c);
        }
    }
}

// Animates places relative to the parent, then adds the parent's shown origin, so a settled child
// travels with a moving parent. With the parent's target at x 100 but shown at 60, a child laid
// out at 130 has the relative place 30 and is shown at 90. Children are visited after their parent
// because they need both of its frames.
void ViewRuntime::visit(Element& e, const Rect& parentTarget, const Rect& parentShown,
                        bool parentIsNew) {
    live_.insert(e.identity);
    const bool isNew = !previous_.count(e.identity);
    // Only the top of a new subtree is inserted; what is inside comes along with it. On the very
    // first layout nothing counts as inserted.
    if (isNew && !parentIsNew && e.parent && !previous_.empty()) inserted_.push_back(&e);
    const Rect target = e.frame;
    if (e.placed) {
        const Rect rel{target.x - parentTarget.x, target.y - parentTarget.y, target.width,
                       target.height};
        const double x = resolvePlace(e, slotLayoutX, rel.x, parentTarget.x - parentShown.x);
        const double y = resolvePlace(e, slotLayoutY, rel.y, parentTarget.y - parentShown.y);
        const double w = resolve(&e, e.identity, slotLayoutWidth, rel.width, true);
        const double h = resolve(&e, e.identity, slotLayoutHeight, rel.height, true);
        // A size whose motion swings below zero is held at zero.
        e.frame = {parentShown.x + x, parentShown.y + y, std::max(0.0, w), std::max(0.0, h)};
    }
    if (e.node) {
        if (auto key = e.node->contentKey(e)) {
            auto it = contentKeys_.find(e.identity);
            // The old key must be compared before it is overwritten below. Without an element of
            // the same identity in the last layout there is nothing to change from, and no run
            // starts.
            if (it != contentKeys_.end() && it->second != *key && previousLayout_) {
                if (const Element* old = previousLayout_->findIdentity(e.identity))
                    startContentRun(e, *old);
            }
            contentKeys_[e.identity] = *key;
        }
        // At this point the element has its shown frame while its children still have their
        // targets.
        e.node->didLayout(e, *this);
    }
    // Taken after the node's didLayout, so that a frame adjusted there would carry the children
    // too.
    const Rect shown = e.frame;
    for (Element* c : e.children) visit(*c, target, shown, isNew);
    if (e.node) {
        // An auxiliary tree is reached through the node and not through `children`. Without this
        // visit its identities would not be live and endFrame would drop their values and state.
        if (const Element* aux = e.node->auxiliary(e))
            visit(const_cast<Element&>(*aux), target, shown, isNew);
    }
}

// Places are kept relative to the parent as shown, so a view that first
// appears inside a parent still travelling would ride along with it: drawn
// where the parent has not yet arrived and sliding after it. It shows at
// once where it ends instead, its offset starting at what holds it there
// and moving as the parent does, so the two cancel out.
double ViewRuntime::resolvePlace(Element& e, uint32_t slot, double target, double parentLag) {
    const Key k{e.identity, slot};
    // Applies only to a place not seen before under a parent that is still on its way. Any other
    // place, and one without an animation, goes through resolve.
    if (inFrame_ && parentLag != 0 && std::isfinite(target) && !values_.count(k)) {
        std::vector<std::shared_ptr<AnimationCompletion>> completions;
        if (const auto animation = animationFor(e, true, &completions)) {
            AnimatedValue v(target);
            // With the parent's target at 100, its shown place at 60 and a relative target of 30,
            // the lag is 40 and the offset starts at 70. The view shows at 60 + 70 = 130, which is
            // where it ends.
            v.animate(target + parentLag, target, time_, *animation, completions, &loop_);
            const double shown = v.value(time_);
            if (v.isAnimating()) animating_.insert(k);
            values_.emplace(k, std::move(v));
            return shown;
        }
    }
    return resolve(&e, e.identity, slot, target, true);
}

void ViewRuntime::dueTimelines(std::vector<Element*>& due) {
    // The waits are taken aside into last frame's memory and noted again
    // into theirs: a frame of timelines allocates nothing for them.
    std::vector<TimelineWait>& waits = timelinesAside_;
    waits.clear();
    waits.swap(timelines_);
    due.clear();
    // Looks for an ancestor already chosen, which works only because outer timelines come earlier
    // in the list.
    const auto inside = [&](const Element* e) {
        for (const Element* a = e->parent; a; a = a->parent) {
            if (std::find(due.begin(), due.end(), a) != due.end()) return true;
        }
        return false;
    };
    // Building order puts a timeline before those inside it; an inner one
    // is built again with the outer.
    for (const TimelineWait& w : waits) {
        if (inside(w.element)) continue;
        if (w.due <= frameTime_) {
            due.push_back(w.element);
        } else {
            // Noting the wait again also asks for its frame again, since beginFrame cleared the
            // requested time.
            noteTimeline(*w.element, w.due);
        }
    }
}

// The timeline's own frame is already the shown one, so it serves as both target and shown parent
// and its children see no lag. No transition starts on this path: endTimelineFrame drops the views
// noted as inserted.
void ViewRuntime::didRebuild(const LayoutResult& layout, Element& timeline) {
    currentLayout_ = &layout;
    for (Element* c : timeline.children) visit(*c, timeline.frame, timeline.frame, false);
}

void ViewRuntime::endTimelineFrame() {
    pruneMotions();
    // The rest of the tree was not visited: nothing is let go until the next
    // whole layout.
    live_.clear();
    inserted_.clear();
    // From here frameOf answers from the last whole layout again.
    currentLayout_ = nullptr;
    inFrame_ = false;
    for (auto& fn : afterFrame_) loop_.post(std::move(fn));
    afterFrame_.clear();
}

// Waits hold plain pointers to elements, so they must not outlive the tree those belong to.
void ViewRuntime::forgetTimelines() {
    timelines_.clear();
    requested_.reset();
    live_.clear();
}

// Takes settled numbers off the moving list only. Their values stay in `values_` at rest, as the
// starting point of the next change.
void ViewRuntime::pruneMotions() {
    // Finished motions release their completions.
    for (auto it = animating_.begin(); it != animating_.end();) {
        auto v = values_.find(*it);
        if (v == values_.end() || !v->second.prune(time_, &loop_)) {
            it = animating_.erase(it);
        } else {
            ++it;
        }
    }
}

// Runs end before values are swept, because the removals that remain decide which values of
// vanished views are still needed. The sets of live identities are swapped last, once each sweep
// has read them.
void ViewRuntime::endFrame(const std::shared_ptr<const LayoutResult>& layout) {
    pruneMotions();
    for (auto it = insertions_.begin(); it != insertions_.end();) {
        // A run ends when its motion is over or its view has gone, whichever comes first.
        if (!live_.count(it->first) || !it->second->progress.prune(time_, &loop_)) {
            it->second->progress.stop(&loop_);
            it = insertions_.erase(it);
        } else {
            ++it;
        }
    }
    std::erase_if(removals_, [&](std::unique_ptr<TransitionRun>& r) {
        // A removal is drawn by its old parent, so it ends early when that parent goes too.
        if (r->progress.prune(time_, &loop_) && live_.count(r->anchor)) return false;
        r->progress.stop(&loop_);
        return true;
    });
    for (auto it = contentRuns_.begin(); it != contentRuns_.end();) {
        if (!live_.count(it->first) || !it->second->progress.prune(time_, &loop_)) {
            it->second->progress.stop(&loop_);
            it = contentRuns_.erase(it);
        } else {
            ++it;
        }
    }
    // What removed views still draw stays alive.
    std::unordered_set<uint64_t> removed;
    // Collects the identities under each view still leaving, whose numbers are read while it is
    // drawn.
    for (const auto& r : removals_) {
        std::vector<const Element*> stack{r->old};
        while (!stack.empty()) {
            const Element* e = stack.back();
            stack.pop_back();
            if (!live_.count(e->identity)) removed.insert(e->identity);
            for (const Element* c : e->children) stack.push_back(c);
        }
    }
    for (auto it = values_.begin(); it != values_.end();) {
        if (!live_.count(it->first.identity) && !removed.count(it->first.identity)) {
            it->second.stop(&loop_);
            // Must come before the erase below, which destroys the key it reads.
            animating_.erase(it->first);
            it = values_.erase(it);
        } else {
            ++it;
        }
    }
    // Views on their way out keep their numbers but not these: one that returns later finds fresh
    // state, and its scope keys are seen as new.
    std::erase_if(scopes_, [&](const auto& kv) { return !live_.count(kv.first); });
    std::erase_if(state_, [&](const auto& kv) { return !live_.count(kv.first); });
    std::erase_if(keyframes_, [&](const auto& kv) { return !live_.count(kv.first); });
    std::erase_if(contentKeys_, [&](const auto& kv) { return !live_.count(kv.first); });
    for (auto it = lifecycle_.begin(); it != lifecycle_.end();) {
        // Records go by the frame they were last noted in, not by `live_`: a view that stays but
        // no longer notes its handlers counts as disappeared.
        if (it->second.seenFrame != frame_) {
            if (it->second.handlers.onDisappear)
                afterFrame_.push_back(it->second.handlers.onDisappear);
            it = lifecycle_.erase(it);
        } else {
            ++it;
        }
    }
    // The next frame fills `live_` afresh; swapping spares copying the set.
    std::swap(previous_, live_);
    live_.clear();
    // Held for the next frame, which searches it for views that have gone and for old content to
    // change from.
    previousLayout_ = layout;
    currentLayout_ = nullptr;
    inFrame_ = false;
    for (auto& fn : afterFrame_) loop_.post(std::move(fn));
    afterFrame_.clear();
}

// Waiting timelines do not count as motion; they reach nextFrameTime through `requested_`.
bool ViewRuntime::isAnimating() const {
    return !animating_.empty() || !insertions_.empty() || !removals_.empty() ||
           !contentRuns_.empty() || continuous_;
}

std::optional<rt::MonoTime> ViewRuntime::nextFrameTime() const {
    // While something moves, frames come at display rate and serve every
    // timeline entry that has fallen due by then.
    if (isAnimating()) return frameTime_ + rt::seconds(kFrameInterval);
    // The earliest time asked for during the frame, or nothing, in which case no further frame is
    // needed.
    return requested_;
}

// --- Values

double ViewRuntime::value(uint64_t identity, uint32_t slot, double target) const {
    // Without the element its enclosing scopes cannot be consulted, so a change seen here animates
    // by the frame's transaction alone.
    return resolve(nullptr, identity, slot, target, false);
}

double ViewRuntime::valueFor(const Element& e, uint32_t slot, double target) const {
    return resolve(&e, e.identity, slot, target, false);
}

// Starts and samples the motion of one number, as a side effect of reading it. A number seen for
// the first time rests at its target; one whose target changed from 10 to 20 starts moving from
// its present value and is sampled at the frame's time. Later reads with the same target only
// sample.
double ViewRuntime::resolve(const Element* e, uint64_t identity, uint32_t slot, double target,
                            bool followsDriver) const {
    // An infinite target cannot be interpolated, and NaN never equals the stored target, so it
    // would start a new motion at each read.
    if (isLayoutSlot(slot) || !std::isfinite(target)) return target;
    const Key k{identity, slot};
    auto it = values_.find(k);
    if (it == values_.end()) {
        if (inFrame_) values_.emplace(k, AnimatedValue(target));
        return target;
    }
    AnimatedValue& v = it->second;
    if (v.target() != target) {
        // A read between frames starts nothing: it reports the new target and leaves the stored
        // value for the next frame to move.
        if (!inFrame_) return target;
        std::vector<std::shared_ptr<AnimationCompletion>> completions;
        const std::optional<Animation> animation =
            e ? animationFor(*e, followsDriver, &completions) : transaction_.effectiveAnimation();
        if (!e && animation) completions = transaction_.completions;
        v.setTarget(target, time_, animation, completions, &loop_);
        if (v.isAnimating()) animating_.insert(k);
    }
    return v.isAnimating() ? v.value(time_) : v.target();
}

std::optional<Animation> ViewRuntime::animationFor(const Element& e) const {
    return animationFor(e, false, nullptr);
}

// Works out which animation a change of `e` gets, from the frame's transaction and the scopes
// round the view. The completions are handed over only when there is an animation to run them;
// otherwise the caller's list stays as it was.
std::optional<Animation> ViewRuntime::animationFor(
    const Element& e, bool followsDriver,
    std::vector<std::shared_ptr<AnimationCompletion>>* completions) const {
    std::vector<std::pair<const TransactionScope*, uint64_t>> scopes;
    // The walk starts at the view itself, so its own scope counts, but the driver test skips it: a
    // driving view can still animate its own place.
    for (const Element* a = &e; a; a = a->parent) {
        // Inside a view driven frame by frame, what the driver changes
        // (layout, content, views coming and going) follows it at once.
        if (followsDriver && a != &e && driving_.count(a->identity)) return std::nullopt;
        if (const TransactionScope* s = a->node ? a->node->transactionScope() : nullptr)
            scopes.emplace_back(s, a->identity);
    }
    if (scopes.empty() && !transaction_.animation) return std::nullopt;
    Transaction t = transaction_;
    // Collected from the inside out and applied from the outside in, so the innermost scope has
    // the last word.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        auto found = scopes_.find(it->second);
        // True only if noteScopeKey saw a new key in this very frame, so keys must be noted before
        // animations are asked for.
        const bool changed = found != scopes_.end() && found->second.changedFrame == frame_;
        it->first->apply(t, changed);
    }
    std::optional<Animation> a = t.effectiveAnimation();
    if (a && completions) *completions = t.completions;
    return a;
}

// Tells whether nothing moves within the subtree of `e`. Motion of its ancestors is not
// considered, nor are views that merely ask for continuous frames.
bool ViewRuntime::isSettled(const Element& e) const {
    if (animating_.empty() && insertions_.empty() && contentRuns_.empty() && removals_.empty())
        return true;
    std::unordered_set<uint64_t> inside;
    std::vector<const Element*> stack{&e};
    while (!stack.empty()) {
        const Element* x = stack.back();
        stack.pop_back();
        inside.insert(x->identity);
        for (const Element* c : x->children) stack.push_back(c);
    }
    for (const Key& k : animating_) {
        if (inside.count(k.identity)) return false;
    }
    for (const auto& [identity, run] : insertions_) {
        if (inside.count(identity)) return false;
    }
    for (const auto& [identity, run] : contentRuns_) {
        if (inside.count(identity)) return false;
    }
    // A removed view is no longer in the tree, so it counts through the parent that draws it.
    for (const auto& r : removals_) {
        if (inside.count(r->anchor)) return false;
    }
    return true;
}

// Tells whether the key changed in this frame. The first key of a view is no change, and asking
// again within the frame gives the same answer, because the frame of the change is stored and not
// just a flag.
bool ViewRuntime::noteScopeKey(const Element& e, const EquatableValue& key) {
    auto [it, inserted] = scopes_.try_emplace(e.identity);
    if (inserted) {
        it->second.key = key;
        return false;
    }
    if (!(it->second.key == key)) {
        it->second.key = key;
        it->second.changedFrame = frame_;
    }
    return it->second.changedFrame == frame_;
}

// Keeps frames coming and makes animationFor give no animation to layout changes below `e`. It
// lasts one frame, so a driver reports itself in each.
void ViewRuntime::noteDriving(const Element& e) {
    driving_.insert(e.identity);
    continuous_ = true;
}

// `make` runs only for an identity without a cell. The cell is shared, so whoever holds it can go
// on using it after endFrame has dropped the view.
std::shared_ptr<StateCell> ViewRuntime::stateCell(uint64_t identity,
                                                  const std::function<std::any()>& make) {
    auto it = state_.find(identity);
    if (it != state_.end()) return it->second;
    auto cell = std::make_shared<StateCell>(StateCell{make()});
    state_.emplace(identity, cell);
    return cell;
}

// The first trigger is only remembered; a change starts the clock, and another change midway
// starts it over. With a duration of 0.5 and a change at 2.0, a frame at 2.2 gets 0.2 and asks for
// more frames, while one at 2.6 gets 0.6 and does not. The time keeps growing after the end, so
// the result stays at or past the duration until the next trigger.
std::optional<double> ViewRuntime::keyframeElapsed(const Element& e, const EquatableValue& trigger,
                                                   double duration) {
    auto [it, inserted] = keyframes_.try_emplace(e.identity);
    KeyframeRun& run = it->second;
    if (inserted) {
        run.trigger = trigger;
    } else if (!(run.trigger == trigger)) {
        run.trigger = trigger;
        run.start = time_;
    }
    if (!run.start) return std::nullopt;
    const double elapsed = time_ - *run.start;
    if (elapsed < duration) noteDriving(e);
    return elapsed;
}

// Unlike noteDriving, this leaves the animations of views below untouched.
void ViewRuntime::requestFrames(const Element&) {
    continuous_ = true;
}

void ViewRuntime::requestFrame(rt::MonoTime when) {
    if (!requested_ || when < *requested_) requested_ = when;
}

void ViewRuntime::noteTimeline(Element& e, rt::MonoTime due) {
    timelines_.push_back({&e, due});
    requestFrame(due);
}

// Queues handlers for after the frame instead of calling them while the tree is being worked on.
// Appearance and change exclude each other: a first sight only appears, and the watched value is
// compared from the next frame on.
void ViewRuntime::noteLifecycle(const Element& e, const Lifecycle& handlers) {
    auto [it, inserted] = lifecycle_.try_emplace(e.identity);
    LifecycleRecord& r = it->second;
    if (inserted) {
        if (handlers.onAppear) afterFrame_.push_back(handlers.onAppear);
    } else if (r.seenFrame != frame_ && handlers.onChange &&
               !(r.handlers.watched == handlers.watched)) {
        // Both values are copied into the closure, since the stored handlers are replaced just
        // below.
        afterFrame_.push_back([fn = handlers.onChange, old = r.handlers.watched,
                               now = handlers.watched] { fn(old, now); });
    }
    r.handlers = handlers;
    r.seenFrame = frame_;
}

void ViewRuntime::setFocus(std::optional<uint64_t> identity) {
    // The same focus with a ring still showing is a change, as the ring has to go.
    if (focus_ == identity && !focusRing_) return;
    focus_ = identity;
    focusRing_.reset();
    invalidate();
}

void ViewRuntime::setKeyboardFocus(uint64_t identity, bool ring) {
    const std::optional<uint64_t> shown = ring ? std::optional<uint64_t>(identity) : std::nullopt;
    if (focus_ == identity && focusRing_ == shown) return;
    focus_ = identity;
    focusRing_ = shown;
    invalidate();
}

void ViewRuntime::afterFrame(std::function<void()> fn) {
    // Within a frame the function waits for its end; outside one there is no end to wait for, so
    // it goes to the loop directly.
    if (inFrame_) {
        afterFrame_.push_back(std::move(fn));
    } else {
        loop_.post(std::move(fn));
    }
}

// --- Transitions

const TransitionSource* ViewRuntime::transitionSourceFor(const Element& r) const {
    // Looks inside the view first, through wrappers with a single child, so a transition set
    // within it wins over one set round it. A node with several children ends the search, since a
    // transition below it belongs to one of them.
    for (const Element* a = &r; a && a->node;) {
        if (const auto* s = dynamic_cast<const TransitionSource*>(a->node)) return s;
        if (!dynamic_cast<const UnaryNode*>(a->node) || a->children.size() != 1) break;
        a = a->children.front();
    }
    // Then outwards through wrappers, where the nearest source wins. A container ends this search
    // too, or its own transition would be applied to each of its children.
    for (const Element* a = r.parent; a && a->node; a = a->parent) {
        if (const auto* s = dynamic_cast<const TransitionSource*>(a->node)) return s;
        if (!dynamic_cast<const UnaryNode*>(a->node)) break;
    }
    return nullptr;
}

// Builds, lays out and draws the start state round an empty proxy, only so that the recorder hears
// each number it reads. The elements die with the arena on return; `run.from` is the result.
void ViewRuntime::probe(TransitionRun& run, const View& tree, Size size,
                        const std::shared_ptr<const Environment>& env) const {
    std::deque<Element> arena;
    RecordingResolver recorder(run.from);
    LayoutContext ctx(arena, &recorder);
    Element* root = ctx.build(tree, nullptr, run.seed, env);
    const Size s = ctx.sizeThatFits(*root, ProposedSize::of(size));
    ctx.place(*root, {0, 0, s.width, s.height});
    // Drawing reports the numbers only effects read.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&scratch);
    DrawContext dc(p, 1, &recorder);
    dc.draw(*root);
}

void ViewRuntime::startInsertion(const Element& e) {
    // An insertion already under way goes on instead of starting over.
    if (insertions_.count(e.identity)) return;
    const TransitionSource* source = transitionSourceFor(e);
    const AnyTransition transition = source ? source->transition() : AnyTransition::opacity();
    std::vector<std::shared_ptr<AnimationCompletion>> completions;
    std::optional<Animation> animation = animationFor(e, true, &completions);
    // An animation carried by the transition itself takes precedence over the one from the
    // transaction and scopes. With neither, the view simply appears.
    if (transition.insertion().animation) animation = transition.insertion().animation;
    if (!animation) return;
    auto run = std::make_unique<TransitionRun>();
    run->to = transition.insertion().identity;
    run->seed = hashCombine(e.identity, 0x1A5E);
    const Size size = e.frame.size();
    // Records the active state as the start; drawRun then moves to the identity state set above.
    probe(*run,
          transition.insertion().active(View(std::make_shared<ProxyNode>(nullptr, Point{}, this)),
                                        size),
          size, e.env);
    run->progress.animate(0, 1, time_, *animation, completions, &loop_);
    if (!run->progress.isAnimating()) return;
    insertions_.emplace(e.identity, std::move(run));
}

void ViewRuntime::startRemoval(const std::shared_ptr<const LayoutResult>& oldLayout,
                               const Element& old) {
    // An old element already leaving is not started twice.
    for (const auto& r : removals_) {
        if (r->old == &old) return;
    }
    const TransitionSource* source = transitionSourceFor(old);
    const AnyTransition transition = source ? source->transition() : AnyTransition::opacity();
    std::vector<std::shared_ptr<AnimationCompletion>> completions;
    // The scopes the removed view sat in are read where they still are.
    std::optional<Animation> animation = animationFor(old, true, &completions);
    if (transition.removal().animation) animation = transition.removal().animation;
    // A view that was never placed has no frame to be drawn in.
    if (!animation || !old.placed) return;
    auto run = std::make_unique<TransitionRun>();
    // The parent exists: didLayout starts removals only for views with a live one.
    run->anchor = old.parent->identity;
    run->anchorOrigin = old.parent->frame.origin();
    run->oldLayout = oldLayout;
    run->old = &old;
    run->to = transition.removal().active;
    // The frame number keeps two removals of one identity apart, as when a view returns and leaves
    // again while its first removal still runs.
    run->seed = hashCombine(old.identity, 0x2E40 + frame_);
    const Size size = old.frame.size();
    // The reverse of an insertion: the identity state is recorded and the active one is the goal.
    probe(*run,
          transition.removal().identity(View(std::make_shared<ProxyNode>(nullptr, Point{}, this)),
                                        size),
          size, old.env);
    run->progress.animate(0, 1, time_, *animation, completions, &loop_);
    if (!run->progress.isAnimating()) return;
    removals_.push_back(std::move(run));
}

void ViewRuntime::startContentRun(const Element& e, const Element& old) {
    const ContentTransition transition = e.env->contentTransition;
    if (transition.kind == ContentTransition::Kind::identity) return;
    std::vector<std::shared_ptr<AnimationCompletion>> completions;
    const std::optional<Animation> animation = animationFor(e, true, &completions);
    if (!animation) {
        // An unanimated change also ends a run in progress, so the new content shows at once.
        contentRuns_.erase(e.identity);
        return;
    }
    auto run = std::make_unique<ContentRun>();
    run->transition = transition;
    // Keeps the tree of the old content alive for as long as the run draws it.
    run->oldLayout = previousLayout_;
    run->old = &old;
    run->progress.animate(0, 1, time_, *animation, completions, &loop_);
    contentRuns_[e.identity] = std::move(run);
}

// Rebuilds the modifiers at their goal for each draw and lets the resolver pull their numbers back
// towards the start. The proxy inside draws the subject moved by `shift`, while `frame` says where
// the modifiers are placed.
void ViewRuntime::drawRun(const TransitionRun& run, DrawContext& dc, const Element& target,
                          Rect frame, Point shift) const {
    std::deque<Element> arena;
    InterpolatingResolver values(run.from, run.progress.value(time_));
    LayoutContext ctx(arena, &values);
    const View tree = run.to(View(std::make_shared<ProxyNode>(&target, shift, this)), frame.size());
    Element* root = ctx.build(tree, nullptr, run.seed, target.env);
    const Size s = ctx.sizeThatFits(*root, ProposedSize::of(frame.size()));
    ctx.place(*root, {frame.x, frame.y, s.width, s.height});
    DrawContext inner(dc.painter, dc.deviceScale, &values);
    inner.draw(*root);
}

// Returns true when it has drawn the view itself, and false when the caller should draw it as
// usual. An insertion goes before a content change, so a view still arriving shows its new content
// directly.
bool ViewRuntime::drawReplacing(const Element& e, DrawContext& dc) const {
    if (insertions_.empty() && contentRuns_.empty()) return false;
    if (auto it = insertions_.find(e.identity); it != insertions_.end()) {
        drawRun(*it->second, dc, e, e.frame, {});
        return true;
    }
    auto it = contentRuns_.find(e.identity);
    if (it == contentRuns_.end()) return false;
    const ContentRun& run = *it->second;
    // A spring may pass 1, but the opacities and text steps below need a progress between 0 and 1.
    const double p = std::clamp(run.progress.value(time_), 0.0, 1.0);
    QPainter& painter = dc.painter;
    DrawContext inner(painter, dc.deviceScale, this);
    // If the text transition declines, the change falls through to the plain cross-fade.
    if (run.transition.kind == ContentTransition::Kind::numericText &&
        drawTextTransition(inner, *run.old, e, p, run.transition.countsDown))
        return true;
    const bool replace = run.transition.kind == ContentTransition::Kind::symbolReplace;
    // The old content goes during the first part, the new one comes after.
    const double out = replace ? std::clamp(p / 0.6, 0.0, 1.0) : p;
    // For a symbol at p 0.5, `out` is 0.83 and `in` 0.17: both are drawn at opacity 0.17 and scale
    // 0.42, one shrinking and the other growing. They overlap only between 0.4 and 0.6.
    const double in = replace ? std::clamp((p - 0.4) / 0.6, 0.0, 1.0) : p;
    const double before = painter.opacity();
    auto drawScaled = [&](const Element& el, Point shift, double opacity, double scale) {
        if (opacity <= 0) return;
        painter.save();
        // Multiplied by the opacity already set, so that a fade round the view still holds.
        painter.setOpacity(before * opacity);
        const Point c = e.frame.center();
        // These apply in reverse: the content is first shifted to the view's place, then scaled
        // about the centre of its shown frame.
        painter.translate(c.x, c.y);
        painter.scale(scale, scale);
        painter.translate(-c.x + shift.x, -c.y + shift.y);
        inner.drawDirect(el);
        painter.restore();
    };
    // Lays the old content's origin on the view's present one, wherever the view has moved since.
    const Point shift{e.frame.x - run.old->frame.x, e.frame.y - run.old->frame.y};
    drawScaled(*run.old, shift, 1 - out, replace ? 1 - 0.7 * out : 1);
    drawScaled(e, {}, in, replace ? 0.3 + 0.7 * in : 1);
    return true;
}

// Called for a parent, to draw what has left it, oldest removal first.
void ViewRuntime::drawRemoved(const Element& e, DrawContext& dc) const {
    for (const auto& r : removals_) {
        if (r->anchor != e.identity) continue;
        // If the parent stood at x 100 when the view left and is now at 120, the view is drawn 20
        // further on and so keeps riding with it.
        const Point shift{e.frame.x - r->anchorOrigin.x, e.frame.y - r->anchorOrigin.y};
        drawRun(*r, dc, *r->old, r->old->frame.offsetBy(shift.x, shift.y), shift);
    }
}

// During a frame this reads the layout in progress, where elements that visit has not reached yet
// still hold their targets.
std::optional<Rect> ViewRuntime::frameOf(uint64_t identity) const {
    const LayoutResult* layout = currentLayout_ ? currentLayout_ : previousLayout_.get();
    if (!layout) return std::nullopt;
    const Element* e = layout->findIdentity(identity);
    if (!e || !e->placed) return std::nullopt;
    return e->frame;
}

// The pointer holds only until the run ends or a newer content change replaces it, so it should
// not be kept beyond the frame.
const ViewRuntime::ContentRun* ViewRuntime::contentRun(uint64_t identity) const {
    auto it = contentRuns_.find(identity);
    return it == contentRuns_.end() ? nullptr : it->second.get();
}

}  // namespace ui
