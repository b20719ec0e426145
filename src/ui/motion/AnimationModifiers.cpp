// The animation modifiers: implicit animations and transaction edits,
// transitions, content transitions, symbol effects, keyframe animators,
// animatable views and view-local state.
#include "ui/motion/AnimationModifiers.h"

#include <QPainter>
#include <cmath>

#include "ui/core/State.h"
#include "ui/motion/Transition.h"
#include "ui/hosting/ViewRuntime.h"

namespace ui {

namespace {

constexpr double kModifierPi = 3.14159265358979323846;

// A built child view kept with its element (its nodes must outlive it).
struct BuiltContent final : ElementState {
    View content;
    // 1 means no bounce is showing, and effectTransform then gives no transform.
    double scale = 1;
};

// Works in one of two ways, told apart by edit_. With an edit, the function runs on each
// transaction passed to apply, whether or not a key changed, and no key is recorded. Without one,
// the stored animation takes effect only when the value has changed.
class AnimationScopeNode final : public UnaryNode, public TransactionScope {
public:
    AnimationScopeNode(View child, std::optional<Animation> animation, EquatableValue value)
        : UnaryNode(std::move(child)), animation_(std::move(animation)), value_(std::move(value)) {}
    AnimationScopeNode(View child, std::function<void(Transaction&)> edit)
        : UnaryNode(std::move(child)), edit_(std::move(edit)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        // The key is recorded before the subtree is built, so that values
        // read while building (animatable views) see the change.
        if (ViewRuntime* rt = ctx.runtime(); rt && !edit_) rt->noteScopeKey(e, value_);
        UnaryNode::build(e, ctx);
    }
    const TransactionScope* transactionScope() const override { return this; }
    void apply(Transaction& t, bool keyChanged) const override {
        if (edit_) {
            edit_(t);
        } else if (keyChanged) {
            // An empty animation is assigned too: it removes the one the transaction carried, so
            // the change is not animated here.
            t.animation = animation_;
        }
    }

private:
    std::optional<Animation> animation_;
    EquatableValue value_;
    std::function<void(Transaction&)> edit_;
};

// Overrides neither building nor drawing; it carries the transition for whoever reads it through
// TransitionSource.
class TransitionNode final : public UnaryNode, public TransitionSource {
public:
    TransitionNode(View child, AnyTransition t)
        : UnaryNode(std::move(child)), transition_(std::move(t)) {}
    const AnyTransition& transition() const override { return transition_; }

private:
    AnyTransition transition_;
};

// Bounce: a quick swell and a springy return each time the value changes.
const KeyframeTrack& bounceTrack() {
    // The track is the same for every symbol, so it is built on the first call and shared from
    // then on.
    static const KeyframeTrack track({LinearKeyframe(1.22, 0.12, TimingCurve::easeOut()),
                                      SpringKeyframe(1.0, 0.5, Spring(0.3, 0.55))});
    return track;
}
constexpr double kPulsePeriod = 1.6;
constexpr double kPulseLowOpacity = 0.35;

// The two effects take different paths. A bounce is worked out in build, kept as a scale in the
// element's state and read back by effectTransform. A pulse leaves the state alone: build only
// asks for frames, and draw takes the opacity from the clock.
class SymbolEffectNode final : public UnaryNode {
public:
    SymbolEffectNode(View child, SymbolEffect effect, SymbolEffectOptions options)
        : UnaryNode(std::move(child)), effect_(effect), options_(std::move(options)) {}

    void build(Element& e, LayoutContext& ctx) const override {
        auto state = std::make_unique<BuiltContent>();
        if (ViewRuntime* rt = ctx.runtime()) {
            if (effect_ == SymbolEffect::bounce && options_.value) {
                // Once the elapsed time reaches the track's duration, the scale stays at 1 and the
                // symbol is drawn untransformed.
                const double d = bounceTrack().duration();
                if (auto t = rt->keyframeElapsed(e, *options_.value, d); t && *t < d)
                    state->scale = bounceTrack().value(*t, 1);
            } else if (effect_ == SymbolEffect::pulse && options_.isActive) {
                rt->requestFrames(e);
            }
        }
        // A new state replaces the old one on each build, so the scale of an earlier frame cannot
        // linger after the bounce.
        e.state = std::move(state);
        UnaryNode::build(e, ctx);
    }
    std::optional<QTransform> effectTransform(const Element& e,
                                              const ValueResolver*) const override {
        const auto* s = e.stateAs<BuiltContent>();
        if (!s || s->scale == 1) return std::nullopt;
        // Scales about the centre of the frame. Qt applies the last call to a point first: with
        // the centre at x = 50 and a scale of 1.2, x = 60 becomes 10, then 12, then 62. The frame
        // itself is not changed.
        const Point c = e.frame.center();
        QTransform t;
        t.translate(c.x, c.y);
        t.scale(s->scale, s->scale);
        t.translate(-c.x, -c.y);
        return t;
    }
    void draw(const Element& e, DrawContext& dc) const override {
        ViewRuntime* rt = dc.runtime();
        // Without a runtime there is no clock to pulse by, so the children are drawn at full
        // opacity.
        if (effect_ != SymbolEffect::pulse || !options_.isActive || !rt) {
            dc.drawChildren(e);
            return;
        }
        // The phase follows the runtime's clock, not the moment the effect began, so symbols drawn
        // at the same time pulse in step. Opacity is 1 at phase 0, 0.675 at 0.25 and 0.35 at 0.5.
        const double phase = std::fmod(rt->time(), kPulsePeriod) / kPulsePeriod;
        dc.drawChildrenFaded(e, kPulseLowOpacity + (1 - kPulseLowOpacity) *
                                                       (0.5 + 0.5 * std::cos(2 * kModifierPi * phase)));
    }

private:
    SymbolEffect effect_;
    SymbolEffectOptions options_;
};

// Builds its child from values computed while building (keyframes,
// animatable values).
class DrivenNode : public BuiltChildNode {
protected:
    // Final, so that a subclass supplies its child through content alone.
    View makeChild(Element& e, LayoutContext& ctx) const final { return content(e, ctx); }
    virtual View content(Element& e, LayoutContext& ctx) const = 0;
};

// Shows a child through content_, fed with numbers that tracks move over time. Each track is
// paired with the index of the number it drives, which must lie within initial; numbers without a
// track keep their initial value.
class KeyframeNode final : public DrivenNode {
public:
    KeyframeNode(View child, std::vector<double> initial, EquatableValue trigger,
                 std::function<View(const View&, const std::vector<double>&)> content,
                 std::vector<std::pair<size_t, KeyframeTrack>> tracks)
        : child_(std::move(child)),
          initial_(std::move(initial)),
          trigger_(std::move(trigger)),
          content_(std::move(content)),
          tracks_(std::move(tracks)) {}

protected:
    View content(Element& e, LayoutContext& ctx) const override {
        std::vector<double> values = initial_;
        if (ViewRuntime* rt = ctx.runtime()) {
            double duration = 0;
            // The run lasts as long as its longest track. With tracks of 0.3 s and 0.5 s, the
            // shorter one is still asked for its value at 0.4 s.
            for (const auto& [i, track] : tracks_) duration = std::max(duration, track.duration());
            if (auto t = rt->keyframeElapsed(e, trigger_, duration)) {
                // Each track starts from the initial number, not from what was last shown. If two
                // tracks name the same index, the later one wins.
                for (const auto& [i, track] : tracks_) values[i] = track.value(*t, initial_[i]);
            }
        }
        return content_(child_, values);
    }

private:
    View child_;
    std::vector<double> initial_;
    EquatableValue trigger_;
    std::function<View(const View&, const std::vector<double>&)> content_;
    std::vector<std::pair<size_t, KeyframeTrack>> tracks_;
};

// Hands its body the numbers as shown at this moment instead of their targets, so the body is run
// again to make each step of the movement.
class AnimatableNode final : public DrivenNode {
public:
    AnimatableNode(std::vector<double> values, std::function<View(const std::vector<double>&)> body)
        : values_(std::move(values)), body_(std::move(body)) {}

protected:
    View content(Element& e, LayoutContext& ctx) const override {
        std::vector<double> shown = values_;
        bool moving = false;
        for (size_t i = 0; i < shown.size(); ++i) {
            // Each number is animated in a slot of its own, found by its position: three numbers
            // use customSlot, customSlot + 1 and customSlot + 2. Reordering them between builds
            // therefore makes them swap slots.
            shown[i] = ctx.animated(e, customSlot + static_cast<uint32_t>(i), values_[i]);
            moving = moving || shown[i] != values_[i];
        }
        // One number away from its target is enough to report the element as driving; at rest
        // nothing is reported.
        if (moving) {
            if (ViewRuntime* rt = ctx.runtime()) rt->noteDriving(e);
        }
        return body_(shown);
    }

private:
    std::vector<double> values_;
    std::function<View(const std::vector<double>&)> body_;
};

class StateNode final : public DrivenNode {
public:
    StateNode(std::function<std::any()> initial,
              std::function<View(std::shared_ptr<StateCell>, std::function<void()>)> body)
        : initial_(std::move(initial)), body_(std::move(body)) {}

protected:
    View content(Element& e, LayoutContext& ctx) const override {
        // The cell is asked for under the element's identity, so the state belongs to the element
        // and not to this node, which may be made anew.
        if (ViewRuntime* rt = ctx.runtime())
            return body_(rt->stateCell(e.identity, initial_), rt->invalidator());
        // Without a runtime each build makes a new cell from the initial value, so nothing written
        // to it reaches the next build. The invalidator is empty here, and a body must test it
        // before calling it.
        return body_(std::make_shared<StateCell>(StateCell{initial_()}), nullptr);
    }

private:
    std::function<std::any()> initial_;
    std::function<View(std::shared_ptr<StateCell>, std::function<void()>)> body_;
};

}  // namespace

View View::animation(std::optional<Animation> animation, EquatableValue value) const {
    // Wraps a copy of this view, so the scope covers what was applied before this call and not the
    // modifiers added after it.
    return View(
        std::make_shared<AnimationScopeNode>(*this, std::move(animation), std::move(value)));
}

View View::transaction(std::function<void(Transaction&)> edit) const {
    return View(std::make_shared<AnimationScopeNode>(*this, std::move(edit)));
}

View View::transition(const AnyTransition& transition) const {
    return View(std::make_shared<TransitionNode>(*this, transition));
}

View View::contentTransition(ContentTransition transition) const {
    // Set in the environment and not in a node of its own, so it reaches content below through the
    // values that are handed down.
    return environment([transition](Environment& e) { e.contentTransition = transition; });
}

View View::symbolEffect(SymbolEffect effect, SymbolEffectOptions options) const {
    return View(std::make_shared<SymbolEffectNode>(*this, effect, std::move(options)));
}

View View::keyframeAnimator(std::vector<double> initial, EquatableValue trigger,
                            std::function<View(const View&, const std::vector<double>&)> content,
                            std::vector<std::pair<size_t, KeyframeTrack>> tracks) const {
    return View(std::make_shared<KeyframeNode>(*this, std::move(initial), std::move(trigger),
                                               std::move(content), std::move(tracks)));
}

View Animatable(double value, std::function<View(double)> body) {
    // Goes through the list form with a single number. v[0] is there because AnimatableNode passes
    // on as many numbers as it was given.
    return Animatable(
        std::vector<double>{value},
        [body = std::move(body)](const std::vector<double>& v) { return body(v[0]); });
}

View Animatable(std::vector<double> values, std::function<View(const std::vector<double>&)> body) {
    return View(std::make_shared<AnimatableNode>(std::move(values), std::move(body)));
}

View StatefulView(std::function<std::any()> initial,
                  std::function<View(std::shared_ptr<StateCell>, std::function<void()>)> body) {
    // The initial value is passed on as a function and is not made here; building the node is what
    // puts it to use.
    return View(std::make_shared<StateNode>(std::move(initial), std::move(body)));
}

}  // namespace ui
