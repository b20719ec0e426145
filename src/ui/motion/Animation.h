#pragma once
// How a value moves from where it is shown to its new target: springs,
// timing curves, delays and repetition.
//
// Every curve is a pure function of the time since the change began, so an
// animation read at t = 0.2 s on the virtual loop gives exactly the value of
// the closed form at 0.2 s.
//
// - A spring is a damped harmonic oscillator. `response` is the period of the
//   undamped oscillation in seconds; `dampingFraction` is the damping ratio
//   (1 = critically damped, below 1 overshoots). A spring given by duration
//   and bounce maps to response = duration and dampingFraction = 1 - bounce
//   (for a bounce >= 0) or 1 / (1 + bounce) (for a negative bounce).
// - A spring is settled once what is left of its motion is below a thousandth
//   of the change it started with (see `Spring::settlingDuration`); the value
//   then shows its target exactly.
// - Timing curves are cubic Bezier curves from (0, 0) to (1, 1); ease-in is
//   (0.42, 0, 1, 1), ease-out (0, 0, 0.58, 1), ease-in-out (0.42, 0, 0.58, 1).
// - A delay holds the value where it was for that long; repetition runs the
//   curve again (reversed every second time when it autoreverses) and, when
//   it stops after a count, ends on the target.
#include <cmath>
#include <limits>
#include <optional>

namespace ui {

class Spring {
public:
    constexpr Spring(double response = 0.55, double dampingFraction = 0.825)
        : response_(response), dampingFraction_(dampingFraction) {}
    // A spring given by its perceived duration and its bounce (-1 ... 1).
    static Spring withDuration(double duration, double bounce = 0);

    double response() const { return response_; }
    double dampingFraction() const { return dampingFraction_; }
    double angularFrequency() const;

    // The displacement and velocity `t` seconds after a motion began with
    // displacement `x0` and velocity `v0`; the rest position is 0.
    double displacement(double t, double x0, double v0) const;
    double velocity(double t, double x0, double v0) const;
    // From how long on the motion stays within a thousandth of its start
    // (infinite for an undamped spring).
    double settlingDuration(double x0, double v0) const;

    friend bool operator==(const Spring&, const Spring&) = default;

private:
    double response_;
    double dampingFraction_;
};

// A cubic Bezier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1).
struct TimingCurve {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static constexpr TimingCurve linear() { return {0, 0, 1, 1}; }
    static constexpr TimingCurve easeIn() { return {0.42, 0, 1, 1}; }
    static constexpr TimingCurve easeOut() { return {0, 0, 0.58, 1}; }
    static constexpr TimingCurve easeInOut() { return {0.42, 0, 0.58, 1}; }

    // The progress (0 ... 1, or beyond for overshooting controls) at the time
    // fraction `x` (clamped to 0 ... 1).
    double value(double x) const;
    friend bool operator==(const TimingCurve&, const TimingCurve&) = default;
};

class Animation {
public:
    // The framework's default, used by `withAnimation` without a curve.
    static Animation standard() { return spring(Spring::withDuration(0.5, 0)); }
    static Animation spring(double response = 0.55, double dampingFraction = 0.825) {
        return spring(Spring(response, dampingFraction));
    }
    static Animation spring(Spring s);
    static Animation linear(double duration = 0.35) {
        return timing(TimingCurve::linear(), duration);
    }
    static Animation easeIn(double duration = 0.35) {
        return timing(TimingCurve::easeIn(), duration);
    }
    static Animation easeOut(double duration = 0.35) {
        return timing(TimingCurve::easeOut(), duration);
    }
    static Animation easeInOut(double duration = 0.35) {
        return timing(TimingCurve::easeInOut(), duration);
    }
    static Animation timingCurve(double x1, double y1, double x2, double y2,
                                 double duration = 0.35) {
        return timing(TimingCurve{x1, y1, x2, y2}, duration);
    }
    static Animation timing(TimingCurve curve, double duration);

    Animation delay(double seconds) const;
    Animation repeatForever(bool autoreverses = true) const;
    Animation repeatCount(int count, bool autoreverses = true) const;

    bool isSpring() const { return spring_.has_value(); }
    const std::optional<Spring>& springValue() const { return spring_; }
    double delaySeconds() const { return delay_; }
    bool repeatsForever() const { return repeatForever_; }

    // What is left of a change that began `elapsed` seconds ago with
    // displacement `from` (target - 1 * from at the start) and, for a
    // spring, velocity `v0`.
    struct Sample {
        double displacement = 0;
        double velocity = 0;
        bool finished = false;
    };
    Sample sample(double elapsed, double from, double v0 = 0) const {
        return sample(elapsed, from, v0, cycleDuration(from, v0));
    }
    // The same with the length of one run (`cycleDuration`) worked out once.
    Sample sample(double elapsed, double from, double v0, double cycle) const;
    // One run of the curve: its duration, or a spring's settling time.
    double cycleDuration(double from, double v0) const;

    friend bool operator==(const Animation&, const Animation&) = default;

private:
    Animation() = default;

    std::optional<Spring> spring_;
    TimingCurve curve_;
    double duration_ = 0.35;
    double delay_ = 0;
    int repeatCount_ = 1;
    bool repeatForever_ = false;
    bool autoreverses_ = false;
};

}  // namespace ui
