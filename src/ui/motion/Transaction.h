#pragma once
// The context of a state change: whether the views it changes animate, and
// with which curve.
//
//   withAnimation(Animation::spring(0.42, 0.78), [&] { model.expanded = true; },
//                 [] { log("settled"); });
//
// Guarantees:
// - A host (Scene, HostWindow) asked to render while a `withAnimation` block
//   runs takes the block's transaction for its next frame; changes made in
//   the block and shown in that frame animate with the block's curve unless
//   an implicit animation or a transaction modifier in the view says
//   otherwise. Changes published after the block returns do not animate.
// - Several changes before one frame merge: the last animation given wins, a
//   change without animation leaves an earlier one in place, and every
//   completion is kept.
// - The completion runs once, on the main loop and never inside the block or
//   inside a frame, when every animation the transaction started has
//   finished or has been replaced by a later change of the same value. When
//   no host took the change at all, it runs before `withAnimation` returns.
// - Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/motion/Animation.h"

namespace rt {
class MainLoop;
}

namespace ui {

// The completion of one animated transaction, held by every animation it
// started and by every host that took the change.
class AnimationCompletion {
public:
    explicit AnimationCompletion(std::function<void()> fn) : fn_(std::move(fn)) {}
    AnimationCompletion(const AnimationCompletion&) = delete;
    AnimationCompletion& operator=(const AnimationCompletion&) = delete;

    void retain() { ++holds_; }
    // Drops one hold; the last one posts the completion on `loop` (or runs
    // it at once without a loop).
    void release(rt::MainLoop* loop);
    bool hasFired() const { return fired_; }

private:
    std::function<void()> fn_;
    int holds_ = 0;
    bool fired_ = false;
};

struct Transaction {
    std::optional<Animation> animation;
    bool disablesAnimations = false;
    std::vector<std::shared_ptr<AnimationCompletion>> completions;

    // The animation changes in this transaction get (none when disabled).
    std::optional<Animation> effectiveAnimation() const {
        return disablesAnimations ? std::nullopt : animation;
    }
    void merge(const Transaction& later);

    // The transaction of the innermost `withAnimation` or `withTransaction`
    // running now, or nothing.
    static const Transaction* current();
};

void withAnimation(std::optional<Animation> animation, const std::function<void()>& body,
                   std::function<void()> completion = {});
inline void withAnimation(const std::function<void()>& body) {
    withAnimation(Animation::standard(), body);
}
void withTransaction(const Transaction& transaction, const std::function<void()>& body);

}  // namespace ui
