/*
 * Evaluates a keyframe track as a pure function of time: nothing is kept between calls, so moments
 * can be asked for in any order. value() walks the keyframes from the first and passes the value
 * and velocity at the end of each finished one to evaluate() as the start of the next. A negative
 * duration counts as zero throughout.
 */
#include "ui/motion/Keyframes.h"

#include <algorithm>

namespace ui {

double KeyframeTrack::duration() const {
    double d = 0;
    for (const Keyframe& k : keyframes_) d += std::max(0.0, k.duration);
    return d;
}

namespace {

struct KeyframeState {
    double value;
    double velocity;
};

// The value and velocity `local` seconds into keyframe `k` (0 ... its
// duration), starting from `start`.
KeyframeState evaluate(const Keyframe& k, KeyframeState start, double local, std::optional<double> nextTarget,
               double nextDuration) {
    const double d = std::max(0.0, k.duration);
    switch (k.kind) {
        case Keyframe::Kind::move:
            return {k.to, 0};
        case Keyframe::Kind::linear: {
            if (d <= 0) return {k.to, 0};
            const double x = std::clamp(local / d, 0.0, 1.0);
            const double h = 1e-4;
            // The window is cut at the ends of the curve, so the slope divides by hi - lo and not
            // by 2 * h: at x = 0 it spans only 0 ... 0.0001.
            const double lo = std::max(0.0, x - h), hi = std::min(1.0, x + h);
            const double slope = (k.curve.value(hi) - k.curve.value(lo)) / (hi - lo);
            return {start.value + (k.to - start.value) * k.curve.value(x),
                    (k.to - start.value) * slope / d};
        }
        case Keyframe::Kind::spring: {
            const double v0 = k.startVelocity.value_or(start.velocity);
            // The spring works on the offset from its target: from 0 to 10, x0 is -10, and k.to is
            // added back to the result.
            const double x0 = start.value - k.to;
            return {k.to + k.spring.displacement(local, x0, v0), k.spring.velocity(local, x0, v0)};
        }
        case Keyframe::Kind::cubic: {
            if (d <= 0) return {k.to, 0};
            const double m0 = k.startVelocity.value_or(start.velocity);
            double m1 = 0;
            if (k.endVelocity) {
                m1 = *k.endVelocity;
            } else if (nextTarget) {
                // Start 0, next target 30 and durations of 1 s and 2 s give 30 / 3 = 10 per
                // second.
                m1 = (*nextTarget - start.value) / (d + nextDuration);
            }
            const double s = std::clamp(local / d, 0.0, 1.0);
            const double s2 = s * s, s3 = s2 * s;
            const double h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s;
            const double h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
            // Velocities are per second but s runs 0 ... 1, hence the factor d here and the
            // division by d below.
            const double value = h00 * start.value + h10 * d * m0 + h01 * k.to + h11 * d * m1;
            const double d00 = 6 * s2 - 6 * s, d10 = 3 * s2 - 4 * s + 1;
            const double d01 = -6 * s2 + 6 * s, d11 = 3 * s2 - 2 * s;
            const double velocity =
                (d00 * start.value + d10 * d * m0 + d01 * k.to + d11 * d * m1) / d;
            return {value, velocity};
        }
    }
    return {k.to, 0};
}

}  // namespace

double KeyframeTrack::value(double t, double initial) const {
    KeyframeState state{initial, 0};
    double begin = 0;
    for (size_t i = 0; i < keyframes_.size(); ++i) {
        const Keyframe& k = keyframes_[i];
        const double d = std::max(0.0, k.duration);
        std::optional<double> nextTarget;
        double nextDuration = 0;
        if (i + 1 < keyframes_.size()) {
            nextTarget = keyframes_[i + 1].to;
            nextDuration = std::max(0.0, keyframes_[i + 1].duration);
        }
        // The end is exclusive: at t = 1 a first keyframe of 1 s is over and the second is
        // evaluated at 0. A zero-length move is thus passed over, leaving its target as the state.
        if (t < begin + d)
            return evaluate(k, state, std::max(0.0, t - begin), nextTarget, nextDuration).value;
        state = evaluate(k, state, d, nextTarget, nextDuration);
        begin += d;
    }
    return state.value;
}

}  // namespace ui
