#include "demo/DemoState.h"

#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"

namespace demo {

DemoState::DemoState(rt::MainLoop& loop, devices::BatterySnapshot snapshot)
    : snapshot(std::move(snapshot)), loop_(loop) {}

void DemoState::move(ui::Point to, double duration) {
    ui::withAnimation(ui::Animation::timingCurve(0.45, 0, 0.2, 1, duration), [&] { cursor = to; });
}

void DemoState::click() {
    ui::withAnimation(ui::Animation::easeOut(0.08), [&] { pressed = true; });
    ripple = Ripple{*cursor, loop_.wallNow()};
    (void)loop_.after(rt::seconds(0.14), lifetime_.guard([this] {
        ui::withAnimation(ui::Animation::easeOut(0.12), [&] { pressed = false; });
    }));
}

void DemoState::showCursor(ui::Point at) {
    cursor = at;
    ui::withAnimation(ui::Animation::easeOut(0.25), [&] { cursorVisible = true; });
}

void DemoState::hideCursor() {
    ui::withAnimation(ui::Animation::easeIn(0.25), [&] { cursorVisible = false; });
}

rt::Publisher<rt::Unit> DemoState::objectWillChange() const {
    return rt::merge<rt::Unit>({cursor.objectWillChange(), cursorVisible.objectWillChange(),
                                pressed.objectWillChange(), ripple.objectWillChange(),
                                caption.objectWillChange(), menuOpen.objectWillChange(),
                                bubble.objectWillChange(), snapshot.objectWillChange()});
}

}  // namespace demo
