#pragma once
// What a hosted view remembers from one frame to the next: the shown value
// of every animatable property, running transitions, view-local state,
// lifecycle and timelines. One runtime per host (Scene, HostWindow); it is
// the value resolver its layouts and drawings read through.
//
// A frame is `beginFrame` (the time is the main loop's `now()`), one layout
// (which calls `didLayout`), one drawing, `endFrame`.
//
// Guarantees:
// - Properties are matched by element identity and slot. A property seen for
//   the first time shows its target. When its target differs from the last
//   frame's, it animates with the animation in effect for that element in
//   this frame, else it jumps (motions still running go on around the new
//   target; see AnimatedValue).
// - The animation in effect for an element: the frame's transaction,
//   modified by the scopes above the element from the outside in (an
//   implicit `.animation(a, value:)` whose value changed in this frame sets
//   `a`; a `.transaction` modifier edits it). Inside a view driven frame by
//   frame by an animating value (Animatable, keyframes), layout, content and
//   insertions follow at once so that nothing lags behind the driving value.
// - Layout: views are laid out with target values; then every element's
//   frame, relative to its parent's, is animated like any property, so
//   siblings slide, shapes grow and text moves without being laid out again.
// - A view inserted under an existing parent runs its transition's insertion
//   (the view's own `.transition`, else a fade) when an animation is in
//   effect for it; a removed one stays drawn above its surviving parent's
//   children, following that parent, until its removal has run.
// - A text or symbol whose content changes while an animation is in effect
//   runs its content transition.
// - Lifecycle handlers are posted on the main loop after the frame that saw
//   the change (onAppear and onChange in tree order, then onDisappear); they
//   never run inside a frame.
// - View-local state lives while its view's identity stays in the tree.
// - `nextFrameTime` is empty when nothing moves: an idle host schedules no
//   timer.
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "rt/MainLoop.h"
#include "ui/core/EquatableValue.h"
#include "ui/core/Layout.h"
#include "ui/motion/AnimatedValue.h"
#include "ui/motion/Transaction.h"
#include "ui/motion/Transition.h"

namespace platform {
class Pasteboard;
}

namespace ui {

class Presenter;

// A node that edits the transaction for its subtree (implicit animations,
// transaction modifiers).
class TransactionScope {
public:
    virtual ~TransactionScope() = default;
    // `keyChanged`: the scope's watched value differs from the last frame's.
    virtual void apply(Transaction& t, bool keyChanged) const = 0;
};

// A node that gives its subtree a transition.
class TransitionSource {
public:
    virtual ~TransitionSource() = default;
    virtual const AnyTransition& transition() const = 0;
};

// A view-local state cell (see ui/core/State.h).
struct StateCell {
    std::any value;
};

class ViewRuntime final : public ValueResolver {
public:
    explicit ViewRuntime(rt::MainLoop& loop);
    ~ViewRuntime() override;
    ViewRuntime(const ViewRuntime&) = delete;
    ViewRuntime& operator=(const ViewRuntime&) = delete;

    rt::MainLoop& loop() const { return loop_; }

    // --- Frames (driven by the host)
    void beginFrame(Transaction transaction);
    void didLayout(const LayoutResult& layout, Element& root);
    void endFrame(const std::shared_ptr<const LayoutResult>& layout);
    // A frame in which only timelines move (nothing animates, comes or goes,
    // and nothing outside a timeline asked to be drawn again) may build just
    // the timelines whose entries fell due and keep the rest of the last
    // layout: `beginFrame`, `dueTimelines`, for each one the host's rebuild
    // and `didRebuild`, then `endTimelineFrame`. A host that gives up on the
    // way calls `forgetTimelines` and lays the whole tree out as usual.
    bool canRebuildTimelines() const { return previousLayout_ && !isAnimating() && !hasTransitions(); }
    // The timelines of the last layout whose entries are due, outermost ones
    // only (into `due`); the others keep their waits.
    void dueTimelines(std::vector<Element*>& due);
    void didRebuild(const LayoutResult& layout, Element& timeline);
    void endTimelineFrame();
    void forgetTimelines();
    // When the next frame is due; empty while nothing moves or waits.
    std::optional<rt::MonoTime> nextFrameTime() const;
    bool isAnimating() const;
    // Views are coming, going or changing content: transitions may draw
    // outside the frames of the views in the tree.
    bool hasTransitions() const {
        return !insertions_.empty() || !removals_.empty() || !contentRuns_.empty();
    }
    bool inFrame() const { return inFrame_; }
    // Seconds on the frame clock, and the frame's times.
    double time() const { return time_; }
    rt::MonoTime frameTime() const { return frameTime_; }
    rt::WallTime frameDate() const { return frameDate_; }
    uint64_t frameNumber() const { return frame_; }

    static constexpr double kFrameInterval = 1.0 / 60;

    // --- ValueResolver
    double value(uint64_t identity, uint32_t slot, double target) const override;
    double valueFor(const Element& e, uint32_t slot, double target) const override;
    ViewRuntime* runtime() const override { return const_cast<ViewRuntime*>(this); }
    bool isSettled(const Element& e) const override;

    // --- Services for nodes
    // Records the value an implicit animation scope watches; true when it
    // changed in this frame.
    bool noteScopeKey(const Element& e, const EquatableValue& key);
    // The animation in effect for changes of `e` in this frame.
    std::optional<Animation> animationFor(const Element& e) const;
    // Marks `e` as driving its content frame by frame in this frame.
    void noteDriving(const Element& e);
    // The state cell of `identity`, made with `make` on first use.
    std::shared_ptr<StateCell> stateCell(uint64_t identity, const std::function<std::any()>& make);
    // Keyframes: the seconds since `trigger` last changed for `e`, or
    // nothing when it never changed since the view appeared. `duration`:
    // how long the track runs (frames are requested meanwhile).
    std::optional<double> keyframeElapsed(const Element& e, const EquatableValue& trigger,
                                          double duration);
    // Asks for frames while `e` draws something that moves by itself.
    void requestFrames(const Element& e);
    // Asks for a frame at `when`.
    void requestFrame(rt::MonoTime when);
    // A timeline built in this frame asks for its next entry at `due`.
    void noteTimeline(Element& e, rt::MonoTime due);
    // How many timelines wait for their next entry so far.
    size_t timelineWaits() const { return timelines_.size(); }
    // Those timelines' elements.
    std::vector<const Element*> waitingTimelines() const {
        std::vector<const Element*> out;
        out.reserve(timelines_.size());
        for (const TimelineWait& w : timelines_) out.push_back(w.element);
        return out;
    }
    // Lifecycle: `onAppear`/`onDisappear`/`onChange` nodes report here during
    // `didLayout`.
    struct Lifecycle {
        std::function<void()> onAppear;
        std::function<void()> onDisappear;
        EquatableValue watched;
        std::function<void(const EquatableValue& old, const EquatableValue& now)> onChange;
    };
    void noteLifecycle(const Element& e, const Lifecycle& handlers);
    // Runs `fn` after this frame (posted on the loop, in order).
    void afterFrame(std::function<void()> fn);
    // What view-local state calls when it changes: the host asks for a frame.
    void setInvalidate(std::function<void()> fn) { invalidate_ = std::move(fn); }
    std::function<void()> invalidator() const { return invalidate_; }
    void invalidate() const {
        if (invalidate_) invalidate_();
    }
    // The view holding the keyboard focus in this host (text fields draw
    // their caret by it); setting it asks for a frame.
    std::optional<uint64_t> focus() const { return focus_; }
    void setFocus(std::optional<uint64_t> identity);
    // The control Tab moved the focus to, drawn with a focus ring (text
    // fields show their focus themselves and get none). Any other focus
    // change removes the ring.
    std::optional<uint64_t> focusRing() const { return focusRing_; }
    void setKeyboardFocus(uint64_t identity, bool ring);
    // What shows menus, colour dialogs and drags for this host.
    Presenter* presenter() const { return presenter_; }
    void setPresenter(Presenter* p) { presenter_ = p; }
    // Where text fields copy to and paste from (none: Qt's clipboard).
    platform::Pasteboard* pasteboard() const { return pasteboard_; }
    void setPasteboard(platform::Pasteboard* p) { pasteboard_ = p; }
    // The frame (root points) of `identity` in the last frame drawn, for
    // controls that place a menu or a dialog by their own frame.
    std::optional<Rect> frameOf(uint64_t identity) const;

    // --- Drawing hooks (DrawContext)
    // Draws `e` through a running insertion or content transition; false when
    // it has none and is drawn as usual.
    bool drawReplacing(const Element& e, DrawContext& dc) const;
    // Draws the removed views whose surviving parent is `e`.
    void drawRemoved(const Element& e, DrawContext& dc) const;

    // A running content transition of `identity` (text draws its own).
    struct ContentRun {
        ContentTransition transition;
        std::shared_ptr<const LayoutResult> oldLayout;
        const Element* old = nullptr;
        AnimatedValue progress;
    };
    const ContentRun* contentRun(uint64_t identity) const;
    double progressOf(const ContentRun& run) const { return run.progress.value(time_); }

private:
    struct Key {
        uint64_t identity;
        uint32_t slot;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return static_cast<size_t>(k.identity * 0x9E3779B97F4A7C15ULL + k.slot);
        }
    };
    struct Scope {
        EquatableValue key;
        uint64_t changedFrame = 0;
    };
    struct TransitionRun;
    struct KeyframeRun {
        EquatableValue trigger;
        std::optional<double> start;
    };
    struct LifecycleRecord {
        Lifecycle handlers;
        uint64_t seenFrame = 0;
    };

    double resolve(const Element* e, uint64_t identity, uint32_t slot, double target,
                   bool followsDriver) const;
    std::optional<Animation> animationFor(
        const Element& e, bool followsDriver,
        std::vector<std::shared_ptr<AnimationCompletion>>* completions) const;
    void visit(Element& e, const Rect& parentTarget, const Rect& parentShown, bool parentIsNew);
    double resolvePlace(Element& e, uint32_t slot, double target, double parentLag);
    void startInsertion(const Element& e);
    void startRemoval(const std::shared_ptr<const LayoutResult>& oldLayout, const Element& old);
    void startContentRun(const Element& e, const Element& old);
    const TransitionSource* transitionSourceFor(const Element& e) const;
    void markLive(const Element& e);
    void pruneMotions();
    // Records the numbers of a transition's start state.
    void probe(TransitionRun& run, const View& tree, Size size,
               const std::shared_ptr<const Environment>& env) const;
    void drawRun(const TransitionRun& run, DrawContext& dc, const Element& target, Rect frame,
                 Point shift) const;

    rt::MainLoop& loop_;
    rt::MonoTime origin_;
    rt::MonoTime frameTime_{};
    rt::WallTime frameDate_{};
    double time_ = 0;
    uint64_t frame_ = 0;
    bool inFrame_ = false;
    Transaction transaction_;

    mutable std::unordered_map<Key, AnimatedValue, KeyHash> values_;
    mutable std::unordered_set<Key, KeyHash> animating_;
    std::unordered_map<uint64_t, Scope> scopes_;
    std::unordered_set<uint64_t> driving_;
    std::unordered_map<uint64_t, std::shared_ptr<StateCell>> state_;
    std::unordered_map<uint64_t, KeyframeRun> keyframes_;
    std::unordered_map<uint64_t, uint64_t> contentKeys_;
    std::unordered_map<uint64_t, std::unique_ptr<ContentRun>> contentRuns_;
    std::unordered_map<uint64_t, std::unique_ptr<TransitionRun>> insertions_;
    std::vector<std::unique_ptr<TransitionRun>> removals_;
    std::unordered_map<uint64_t, LifecycleRecord> lifecycle_;
    std::vector<std::function<void()>> afterFrame_;

    // The identities of the last frame's tree, and of this frame's.
    std::unordered_set<uint64_t> previous_;
    std::unordered_set<uint64_t> live_;
    std::vector<const Element*> inserted_;
    std::shared_ptr<const LayoutResult> previousLayout_;
    const LayoutResult* currentLayout_ = nullptr;
    bool continuous_ = false;
    std::function<void()> invalidate_;
    std::optional<uint64_t> focus_;
    std::optional<uint64_t> focusRing_;
    Presenter* presenter_ = nullptr;
    platform::Pasteboard* pasteboard_ = nullptr;
    std::optional<rt::MonoTime> requested_;
    struct TimelineWait {
        Element* element;
        rt::MonoTime due;
    };
    // The timelines of the current layout, in building order.
    std::vector<TimelineWait> timelines_;
    std::vector<TimelineWait> timelinesAside_;
};

}  // namespace ui
