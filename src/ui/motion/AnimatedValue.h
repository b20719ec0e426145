#pragma once
// One animatable number as the screen shows it over time: its target and the
// animations still carrying it there.
//
// The motion is kept as displacements from the target that decay to zero,
// so the shown value is continuous whatever happens:
// - A change without animation moves the target; motions still running keep
//   running around the new target (a view whose parent jumps keeps its own
//   animation relative to it).
// - A change with a timing curve adds a motion from the old target to the new
//   one; earlier motions run on.
// - A change with a spring replaces every running motion by one spring that
//   starts at the shown value with the shown velocity, so an interrupted
//   spring is retargeted without a jump in position or speed.
// Finished or replaced motions release their transaction's completion.
#include <memory>
#include <vector>

#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"

namespace rt {
class MainLoop;
}

namespace ui {

class AnimatedValue {
public:
    explicit AnimatedValue(double target = 0) : target_(target) {}

    double target() const { return target_; }
    // The value and velocity shown at `t` (seconds on the frame clock).
    double value(double t) const;
    double velocity(double t) const;
    bool isAnimating() const { return !motions_.empty(); }

    // Moves the target at `t`, animated by `animation` when given.
    void setTarget(double target, double t, const std::optional<Animation>& animation,
                   const std::vector<std::shared_ptr<AnimationCompletion>>& completions,
                   rt::MainLoop* loop);
    // Shows `value` at once and from now on animates it to `target`.
    void animate(double from, double target, double t, const Animation& animation,
                 const std::vector<std::shared_ptr<AnimationCompletion>>& completions,
                 rt::MainLoop* loop);
    // Drops the motions that have finished by `t`. True while any is left.
    bool prune(double t, rt::MainLoop* loop);
    // Drops every motion (the value shows its target).
    void stop(rt::MainLoop* loop);

    AnimatedValue(AnimatedValue&&) noexcept = default;
    AnimatedValue& operator=(AnimatedValue&&) noexcept = default;
    AnimatedValue(const AnimatedValue&) = delete;
    AnimatedValue& operator=(const AnimatedValue&) = delete;
    // Owners call `stop` first: destroying a running value fires nothing.
    ~AnimatedValue() = default;

private:
    struct Motion {
        Animation animation;
        double start = 0;
        double from = 0;  // displacement from the target at the start
        double v0 = 0;
        std::vector<std::shared_ptr<AnimationCompletion>> completions;
        double cycle = 0;  // worked out once: a spring's settling time is costly
        Animation::Sample at(double t) const {
            return animation.sample(t - start, from, v0, cycle);
        }
    };
    static void release(Motion& m, rt::MainLoop* loop);

    double target_;
    std::vector<Motion> motions_;
};

}  // namespace ui
