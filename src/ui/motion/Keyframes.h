#pragma once
// Keyframe tracks: a value moved through a sequence of targets, each reached
// in its own time and way. A view runs them on several values at once with
// `View::keyframeAnimator` (ui/motion/AnimationModifiers.h).
//
// Each keyframe starts where the previous one left the value, with the
// velocity it left it at (the first starts from the initial value at rest):
// - linear: along a timing curve (linear by default) to the target;
// - spring: the spring's motion towards the target, cut off when the
//   keyframe's time is up (the next keyframe carries on from there);
// - cubic: a Hermite curve to the target; its start velocity is the given one
//   or the incoming one, its end velocity the given one or, between two
//   keyframes, the slope from its start to the next target (0 at the end);
// - move: jumps to the target at once.
// After the last keyframe the value stays where the track left it.
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/motion/Animation.h"

namespace ui {

struct Keyframe {
    enum class Kind : uint8_t { linear, spring, cubic, move };
    Kind kind = Kind::linear;
    double to = 0;
    double duration = 0;
    TimingCurve curve = TimingCurve::linear();
    Spring spring;
    std::optional<double> startVelocity;
    std::optional<double> endVelocity;
};

inline Keyframe LinearKeyframe(double to, double duration,
                               TimingCurve curve = TimingCurve::linear()) {
    return {Keyframe::Kind::linear, to, duration, curve, {}, {}, {}};
}
inline Keyframe SpringKeyframe(double to, double duration, Spring spring = {},
                               std::optional<double> startVelocity = std::nullopt) {
    return {Keyframe::Kind::spring, to, duration, {}, spring, startVelocity, {}};
}
inline Keyframe CubicKeyframe(double to, double duration,
                              std::optional<double> startVelocity = std::nullopt,
                              std::optional<double> endVelocity = std::nullopt) {
    return {Keyframe::Kind::cubic, to, duration, {}, {}, startVelocity, endVelocity};
}
inline Keyframe MoveKeyframe(double to) {
    return {Keyframe::Kind::move, to, 0, {}, {}, {}, {}};
}

class KeyframeTrack {
public:
    KeyframeTrack(std::vector<Keyframe> keyframes) : keyframes_(std::move(keyframes)) {}

    double duration() const;
    // The value `t` seconds into the track for a value that was `initial`.
    double value(double t, double initial) const;
    const std::vector<Keyframe>& keyframes() const { return keyframes_; }

private:
    std::vector<Keyframe> keyframes_;
};

// A track on one field of a value type `T`.
template <class T>
struct KeyframeTrackOn {
    double T::*field;
    KeyframeTrack track;
};

}  // namespace ui
