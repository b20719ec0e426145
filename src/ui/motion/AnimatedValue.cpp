/*
 * Shows a value as its target plus the displacement left in each running motion, so moving the
 * target while adding the opposite displacement leaves the shown value unbroken. Changes enter
 * through setTarget or animate, and prune drops motions once time has passed their end. A motion
 * retains its completions when it is created and releases them when it is pruned, replaced or
 * stopped.
 */
#include "ui/motion/AnimatedValue.h"

#include <algorithm>

namespace ui {

double AnimatedValue::value(double t) const {
    double v = target_;
    for (const Motion& m : motions_) v += m.at(t).displacement;
    return v;
}

double AnimatedValue::velocity(double t) const {
    double v = 0;
    for (const Motion& m : motions_) v += m.at(t).velocity;
    return v;
}

void AnimatedValue::release(Motion& m, rt::MainLoop* loop) {
    for (auto& c : m.completions) c->release(loop);
    m.completions.clear();
}

void AnimatedValue::setTarget(double target, double t, const std::optional<Animation>& animation,
                              const std::vector<std::shared_ptr<AnimationCompletion>>& completions,
                              rt::MainLoop* loop) {
    // An unchanged target retains no completion and leaves running motions alone.
    if (target == target_) return;
    if (!animation) {
        target_ = target;
        return;
    }
    if (animation->isSpring()) {
        animate(value(t), target, t, *animation, completions, loop);
        return;
    }
    // With target_ 10 and a new target of 30, from is -20, so the value still reads 10 at the
    // start.
    Motion m{*animation, t, target_ - target, 0, completions};
    m.cycle = m.animation.cycleDuration(m.from, 0);
    for (auto& c : m.completions) c->retain();
    target_ = target;
    motions_.push_back(std::move(m));
}

void AnimatedValue::animate(double from, double target, double t, const Animation& animation,
                            const std::vector<std::shared_ptr<AnimationCompletion>>& completions,
                            rt::MainLoop* loop) {
    // A spring takes over the motion as it is: position and velocity.
    const double v0 = animation.isSpring() ? velocity(t) : 0;
    Motion m{animation, t, from - target, v0, completions};
    m.cycle = m.animation.cycleDuration(m.from, m.v0);
    // Retained before the old motions are released, so that a completion shared by both stays held
    // throughout.
    for (auto& c : m.completions) c->retain();
    for (Motion& old : motions_) release(old, loop);
    motions_.clear();
    target_ = target;
    // Already at rest on the target: there is nothing to run, so the completions are released at
    // once.
    if (m.from == 0 && m.v0 == 0) {
        release(m, loop);
        return;
    }
    motions_.push_back(std::move(m));
}

bool AnimatedValue::prune(double t, rt::MainLoop* loop) {
    for (auto it = motions_.begin(); it != motions_.end();) {
        if (it->at(t).finished) {
            release(*it, loop);
            it = motions_.erase(it);
        } else {
            ++it;
        }
    }
    return !motions_.empty();
}

void AnimatedValue::stop(rt::MainLoop* loop) {
    for (Motion& m : motions_) release(m, loop);
    motions_.clear();
}

}  // namespace ui
