/*
 * Changes the pointer, its press and its click ring, and merges the changes of all published
 * values into one signal. Animated changes run inside withAnimation; those made outside it take
 * effect at once.
 */
#include "demo/DemoState.h"

#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"

namespace demo {

// In the initializer, snapshot inside std::move is the parameter, which hides the member of the
// same name.
DemoState::DemoState(rt::MainLoop& loop, devices::BatterySnapshot snapshot)
    : snapshot(std::move(snapshot)), loop_(loop) {}

void DemoState::move(ui::Point to, double duration) {
    ui::withAnimation(ui::Animation::timingCurve(0.45, 0, 0.2, 1, duration), [&] { cursor = to; });
}

void DemoState::click() {
    ui::withAnimation(ui::Animation::easeOut(0.08), [&] { pressed = true; });
    const Ripple ring{*cursor, loop_.wallNow()};
    ripple = ring;
    (void)loop_.after(rt::seconds(0.14), lifetime_.guard([this] {
        ui::withAnimation(ui::Animation::easeOut(0.12), [&] { pressed = false; });
    }));
    // A faded ring is taken away, so that nothing is drawn frame by frame
    // for it until the next click; a newer ring stays.
    (void)loop_.after(rt::seconds(rippleSeconds + 0.05), lifetime_.guard([this, ring] {
        // Point and time are both compared. After clicks at 0 and 0.3 s, the first callback at 0.5
        // s finds the newer ring and leaves it.
        if (*ripple == ring) ripple = std::nullopt;
    }));
}

void DemoState::showCursor(ui::Point at) {
    cursor = at;
    ui::withAnimation(ui::Animation::easeOut(0.25), [&] { cursorVisible = true; });
}

void DemoState::hideCursor() {
    ui::withAnimation(ui::Animation::easeIn(0.25), [&] { cursorVisible = false; });
}

// A new published field must be added here too, or its changes will not reach listeners of this
// signal.
rt::Publisher<rt::Unit> DemoState::objectWillChange() const {
    return rt::merge<rt::Unit>({cursor.objectWillChange(), cursorVisible.objectWillChange(),
                                pressed.objectWillChange(), ripple.objectWillChange(),
                                caption.objectWillChange(), menuOpen.objectWillChange(),
                                bubble.objectWillChange(), snapshot.objectWillChange()});
}

}  // namespace demo
