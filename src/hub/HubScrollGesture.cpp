/*
 * Translates scroll events into calls on `HubState`. A gesture starts in `begin`, collects
 * movement in `change` until its axis is locked, and finishes in `end`, which hands over a release
 * speed and decides whether the following momentum counts. Phaseless events take the same path,
 * with pauses marking where a gesture starts and ends. Wheel events bypass all this and move in
 * steps.
 */
#include "hub/HubScrollGesture.h"

#include <algorithm>
#include <cmath>

namespace hub {

namespace {

// Movement below this (|x| + |y|) decides no axis and moves nothing.
constexpr double kAxisThreshold = 3;
constexpr double kSampleWindow = 0.3;
constexpr double kVelocityWindow = 0.1;
constexpr double kFrame = 1.0 / 60;
// A phaseless event after a longer pause starts a new gesture.
constexpr double kPhaselessGap = 0.25;
constexpr double kWheelTabGap = 0.35;
constexpr double kWheelStep = 40;

// The lower area is at or past the top of the viewport.
bool inLowerArea(const HubState& state) {
    // One unit of slack lets an offset that rests just short of the home offset still count as the
    // lower area.
    return *state.motion.scrollOffset >= state.homeOffset() - 1;
}

}  // namespace

void HubScrollGesture::begin() {
    isTracking = true;
    ignoresMomentum = false;
    horizontal.reset();
    pendingX = pendingY = 0;
    samples.clear();
}

void HubScrollGesture::handle(const Event& event, HubState& state) {
    switch (event.phase) {
        case Phase::wheel:
            wheel(event, state);
            return;
        case Phase::began:
            begin();
            change(event, state);
            return;
        case Phase::changed:
            change(event, state);
            return;
        case Phase::ended:
            end(event.time, state);
            return;
        case Phase::momentum:
            if (ignoresMomentum) return;
            state.scroll(event.dy);
            // Momentum carries on only inside the lower area.
            if (state.isOverscrolled() || !inLowerArea(state)) {
                // Set before later momentum events arrive, since they would otherwise keep
                // scrolling against the settling that starts here. It also stops `momentumEnded`
                // from settling a second time.
                ignoresMomentum = true;
                state.settle(0);
            }
            return;
        case Phase::momentumEnded:
            if (!ignoresMomentum) state.settle(0);
            ignoresMomentum = false;
            return;
        case Phase::phaseless:
            // `lastPhaseless` starts at minus infinity, so the first event exceeds the gap and
            // begins a gesture.
            if (event.time - lastPhaseless > kPhaselessGap) begin();
            lastPhaseless = event.time;
            change(event, state);
            return;
    }
}

void HubScrollGesture::endPhaseless(HubState& state) {
    if (!isTracking || lastPhaseless == -std::numeric_limits<double>::infinity()) return;
    end(lastPhaseless + kFrame, state);
    // Makes the next phaseless event start afresh even if it comes within 0.25 s of the last one,
    // which is possible because the owner ends the gesture after 0.15 s.
    lastPhaseless = -std::numeric_limits<double>::infinity();
    ignoresMomentum = false;
}

void HubScrollGesture::change(const Event& event, HubState& state) {
    double dx = event.dx;
    double dy = event.dy;
    if (!horizontal) {
        pendingX += dx;
        pendingY += dy;
        if (std::fabs(pendingX) + std::fabs(pendingY) < kAxisThreshold) return;
        // The axis is decided once and holds until the gesture ends. Pending movement of (3, 1.5)
        // locks sideways if there are two tabs and the lower area is showing; a tie goes to
        // vertical.
        horizontal =
            state.tabCount >= 2 && inLowerArea(state) && std::fabs(pendingX) > std::fabs(pendingY);
        // The whole held-back movement is applied at once, so the threshold delays motion but
        // loses none of it.
        dx = pendingX;
        dy = pendingY;
    }
    if (*horizontal) {
        state.dragTab(dx);
        samples.push_back({event.time, dx});
    } else {
        state.scroll(dy);
        samples.push_back({event.time, dy});
    }
    std::erase_if(samples, [&](const Sample& s) { return s.time < event.time - kSampleWindow; });
}

// Units per second over the last 0.1 s. Three deltas of 10 at 0.92, 0.95 and 0.98 with `now` at
// 1.00 give 30 / 0.08 = 375. Without recent samples the result is 0, as after a pause before
// release. The floor of one frame avoids dividing by zero.
double HubScrollGesture::velocity(double now) const {
    double sum = 0;
    std::optional<double> first;
    for (const auto& s : samples) {
        if (s.time < now - kVelocityWindow) continue;
        if (!first) first = s.time;
        sum += s.delta;
    }
    if (!first) return 0;
    return sum / std::max(kFrame, now - *first);
}

void HubScrollGesture::end(double now, HubState& state) {
    const double v = velocity(now);
    if (horizontal && *horizontal) {
        ignoresMomentum = true;
        state.endTabDrag(v);
    } else {
        // Undecided gestures settle without speed; vertical ones with it.
        const double speed = horizontal ? v : 0;
        if (!inLowerArea(state)) {
            ignoresMomentum = true;
            state.settle(speed);
        } else {
            // Inside the lower area nothing settles yet, so momentum can carry on; only an
            // overscrolled position is settled at once and its momentum dropped.
            ignoresMomentum = state.isOverscrolled();
            if (ignoresMomentum) state.settle(speed);
        }
    }
    isTracking = false;
    horizontal.reset();
    pendingX = pendingY = 0;
    samples.clear();
}

void HubScrollGesture::wheel(const Event& event, HubState& state) {
    const double home = state.homeOffset();
    const double offset = *state.motion.scrollOffset;
    if (std::fabs(event.dx) > std::fabs(event.dy)) {
        // One sideways turn of the wheel sends many events; the time gap lets through one tab step
        // per 0.35 s.
        if (state.tabCount < 2 || offset < home - 1 || !(event.time - lastWheelTab > kWheelTabGap))
            return;
        lastWheelTab = event.time;
        state.stepTab(event.dx < 0 ? 1 : -1);
    } else if (event.dy > 0) {
        // With home at 600, scrolling down goes from 0 to 600 and then on by 40 up to the maximum.
        // Scrolling up from 625 stops at 600, and the next step goes to 0.
        state.jump(offset < home - 1 ? home : std::min(offset + kWheelStep, state.maximumOffset()));
    } else if (event.dy < 0) {
        state.jump(offset <= home + 1 ? 0 : std::max(offset - kWheelStep, home));
    }
}

}  // namespace hub
