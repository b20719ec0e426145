/*
 * Tracks which transaction is in effect and when a completion may run. withAnimation makes a
 * transaction, and withTransaction keeps it on a shared stack while the body runs. The stack holds
 * plain pointers and has no lock, so a transaction must outlive its body.
 */
#include "ui/motion/Transaction.h"

#include <algorithm>

#include "rt/MainLoop.h"

namespace ui {

namespace {

std::vector<const Transaction*>& stack() {
    static std::vector<const Transaction*> s;
    return s;
}

}  // namespace

void AnimationCompletion::release(rt::MainLoop* loop) {
    if (holds_ > 0) --holds_;
    if (holds_ > 0 || fired_) return;
    // Set before the callback runs, so a release made from inside it returns early.
    fired_ = true;
    if (!fn_) return;
    auto fn = std::move(fn_);
    if (loop) {
        loop->post(std::move(fn));
    } else {
        fn();
    }
}

void Transaction::merge(const Transaction& later) {
    if (later.animation) animation = later.animation;
    disablesAnimations = disablesAnimations || later.disablesAnimations;
    for (const auto& c : later.completions) {
        if (std::find(completions.begin(), completions.end(), c) == completions.end())
            completions.push_back(c);
    }
}

const Transaction* Transaction::current() {
    const auto& s = stack();
    return s.empty() ? nullptr : s.back();
}

void withTransaction(const Transaction& transaction, const std::function<void()>& body) {
    stack().push_back(&transaction);
    struct Pop {
        // Popping in a destructor restores the outer transaction even when the body throws.
        ~Pop() { stack().pop_back(); }
    } pop;
    body();
}

void withAnimation(std::optional<Animation> animation, const std::function<void()>& body,
                   std::function<void()> completion) {
    Transaction t;
    t.animation = std::move(animation);
    std::shared_ptr<AnimationCompletion> done;
    if (completion) {
        done = std::make_shared<AnimationCompletion>(std::move(completion));
        // Without this hold, a retain and release within the body would reach zero and fire the
        // completion there.
        done->retain();  // the block itself
        t.completions.push_back(done);
    }
    withTransaction(t, body);
    if (done) done->release(nullptr);
}

}  // namespace ui
