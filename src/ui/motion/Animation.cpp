/*
 * Evaluates springs, Bezier timing curves and their delayed or repeated runs as functions of
 * elapsed time, keeping no state between samples. Animation::sample is where they meet: it takes
 * off the delay, finds the current run from the cycle length given by cycleDuration, and asks the
 * spring or the curve for what is left of the change. Displacements are measured from the target,
 * so 0 means arrived.
 */
#include "ui/motion/Animation.h"

#include <algorithm>

namespace ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
// What is left of a motion when it counts as settled, relative to its start.
constexpr double kSettleFraction = 1e-3;

}  // namespace

// --- Spring

Spring Spring::withDuration(double duration, double bounce) {
    // The lower bound keeps 1 / (1 + b) finite. A bounce of 0.25 gives a damping fraction of 0.75,
    // and -0.5 gives 2.
    const double b = std::clamp(bounce, -0.999, 1.0);
    return Spring(duration, b >= 0 ? 1 - b : 1 / (1 + b));
}

double Spring::angularFrequency() const {
    return 2 * kPi / std::max(response_, 1e-6);
}

double Spring::displacement(double t, double x0, double v0) const {
    const double w = angularFrequency();
    const double z = std::max(0.0, dampingFraction_);
    // Critical damping needs its own form: the other two divide by wd or by r2 - r1, which both go
    // to zero as z nears 1.
    if (std::abs(z - 1) < 1e-9) return std::exp(-w * t) * (x0 + (v0 + w * x0) * t);
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double b = (v0 + z * w * x0) / wd;
        return std::exp(-z * w * t) * (x0 * std::cos(wd * t) + b * std::sin(wd * t));
    }
    const double s = std::sqrt(z * z - 1);
    // Over-damped motion is a sum of two pure decays. c1 and c2 are chosen so that c1 + c2 = x0
    // and c1 * r1 + c2 * r2 = v0.
    const double r1 = -w * (z - s), r2 = -w * (z + s);
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

double Spring::velocity(double t, double x0, double v0) const {
    const double w = angularFrequency();
    const double z = std::max(0.0, dampingFraction_);
    if (std::abs(z - 1) < 1e-9) {
        const double c = v0 + w * x0;
        // The derivative of the critical form in displacement; at t = 0 it comes to c - w * x0,
        // which is v0.
        return std::exp(-w * t) * (c - w * (x0 + c * t));
    }
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        const double b = (v0 + z * w * x0) / wd;
        const double c = std::cos(wd * t), s = std::sin(wd * t);
        return std::exp(-z * w * t) * (-z * w * (x0 * c + b * s) + wd * (b * c - x0 * s));
    }
    const double s = std::sqrt(z * z - 1);
    const double r1 = -w * (z - s), r2 = -w * (z + s);
    const double c2 = (v0 - r1 * x0) / (r2 - r1);
    const double c1 = x0 - c2;
    return c1 * r1 * std::exp(r1 * t) + c2 * r2 * std::exp(r2 * t);
}

double Spring::settlingDuration(double x0, double v0) const {
    const double w = angularFrequency();
    const double z = std::max(0.0, dampingFraction_);
    // Dividing by w turns speed into a distance, so a motion that starts on the target with speed
    // alone still has a scale to settle against.
    const double scale = std::max(std::abs(x0), std::abs(v0) / w);
    if (scale <= 0) return 0;
    const double limit = kSettleFraction * scale;
    if (z <= 0) return std::numeric_limits<double>::infinity();
    if (z < 1 - 1e-9) {
        // The envelope of position and of velocity / w decay together.
        const double wd = w * std::sqrt(1 - z * z);
        const double b = (v0 + z * w * x0) / wd;
        const double amplitude = std::sqrt(x0 * x0 + b * b);
        // Solves amplitude * exp(-z * w * t) = limit for t. With x0 = 1, v0 = 0, z = 0.5 and w =
        // 10, the amplitude is about 1.155 and the result about 1.41 s.
        return amplitude <= limit ? 0 : std::log(amplitude / limit) / (z * w);
    }
    // Critically and over-damped motion crosses rest at most once: the first
    // time both position and velocity are small, it stays small.
    auto settled = [&](double t) {
        return std::abs(displacement(t, x0, v0)) <= limit &&
               std::abs(velocity(t, x0, v0)) / w <= limit;
    };
    // Walks forward in small steps until the motion is settled, which leaves the moment of
    // settling between lo and hi.
    const double step = response_ / 200;
    double lo = 0, hi = 0;
    while (!settled(hi)) {
        lo = hi;
        hi += step;
        if (hi > 1000 * response_) return hi;
    }
    if (hi == 0) return 0;
    // Halving keeps hi at a settled time, so the returned duration is never on the unsettled side.
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (settled(mid) ? hi : lo) = mid;
    }
    return hi;
}

// --- Timing curves

double TimingCurve::value(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    if (x1 == y1 && x2 == y2) return x;  // a straight line
    auto bx = [&](double s) {
        const double u = 1 - s;
        return 3 * u * u * s * x1 + 3 * u * s * s * x2 + s * s * s;
    };
    auto dbx = [&](double s) {
        const double u = 1 - s;
        return 3 * u * u * x1 + 6 * u * s * (x2 - x1) + 3 * s * s * (1 - x2);
    };
    // Newton from the identity guess, falling back to bisection (x(s) is
    // monotonic for control x values within 0 ... 1).
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bx(s) - x;
        if (std::abs(err) < 1e-9) break;
        // A nearly flat slope would throw the Newton step far off, so the loop stops there and
        // leaves the rest to bisection.
        const double d = dbx(s);
        if (std::abs(d) < 1e-9) break;
        s = std::clamp(s - err / d, 0.0, 1.0);
    }
    if (std::abs(bx(s) - x) > 1e-7) {
        double lo = 0, hi = 1;
        s = x;
        for (int i = 0; i < 60; ++i) {
            (bx(s) < x ? lo : hi) = s;
            s = (lo + hi) / 2;
        }
    }
    const double u = 1 - s;
    // The same s put into the y polynomial. For ease-in, s = 0.5 lies at x = 0.6575 and gives a
    // progress of 0.5.
    return 3 * u * u * s * y1 + 3 * u * s * s * y2 + s * s * s;
}

// --- Animation

Animation Animation::spring(Spring s) {
    Animation a;
    a.spring_ = s;
    return a;
}

Animation Animation::timing(TimingCurve curve, double duration) {
    Animation a;
    a.curve_ = curve;
    // A negative duration counts as 0, which sample reports as finished as soon as the delay is
    // over.
    a.duration_ = std::max(0.0, duration);
    return a;
}

Animation Animation::delay(double seconds) const {
    Animation a = *this;
    // Delays add up: 0.2 s and then 0.3 s wait 0.5 s. A negative one adds nothing.
    a.delay_ += std::max(0.0, seconds);
    return a;
}

Animation Animation::repeatForever(bool autoreverses) const {
    Animation a = *this;
    a.repeatForever_ = true;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation a = *this;
    a.repeatCount_ = std::max(1, count);
    a.repeatForever_ = false;
    a.autoreverses_ = autoreverses;
    return a;
}

double Animation::cycleDuration(double from, double v0) const {
    if (!spring_) return duration_;
    // Repeated runs start from rest.
    const bool repeats = repeatForever_ || repeatCount_ > 1;
    return spring_->settlingDuration(from, repeats ? 0 : v0);
}

Animation::Sample Animation::sample(double elapsed, double from, double v0, double cycle) const {
    // While waiting, the value stands still at its start, whatever v0 is.
    if (elapsed < delay_) return {from, 0, false};
    const double t = elapsed - delay_;
    const bool repeats = repeatForever_ || repeatCount_ > 1;
    if (spring_ && !repeats) {
        // From the settling time on, the small remainder is dropped and the target is shown
        // exactly.
        if (t >= cycle) return {0, 0, true};
        return {spring_->displacement(t, from, v0), spring_->velocity(t, from, v0), false};
    }
    if (!(cycle > 0)) return {0, 0, true};
    // An undamped spring never ends a run, so there is no next run to begin and it simply goes on
    // swinging.
    if (!std::isfinite(cycle)) {
        return {spring_->displacement(t, from, 0), spring_->velocity(t, from, 0), false};
    }
    // With a cycle of 0.5 s and t = 1.2 s, k is 2 and local 0.2 s: the third run, played forwards.
    // Runs with an odd k are the reversed ones, and a count of 3 finishes at 1.5 s.
    const double k = std::floor(t / cycle);
    if (!repeatForever_ && k >= repeatCount_) return {0, 0, true};
    const double local = t - k * cycle;
    const bool reversed = autoreverses_ && static_cast<long long>(k) % 2 == 1;
    double disp, vel;
    if (spring_) {
        disp = spring_->displacement(local, from, 0);
        vel = spring_->velocity(local, from, 0);
    } else {
        const double x = local / cycle;
        const double p = curve_.value(x);
        const double h = 1e-4;
        // The slope comes from a difference around x. At either end the window is cut to one side,
        // and the divisor shrinks with it.
        const double dp =
            (curve_.value(std::min(1.0, x + h)) - curve_.value(std::max(0.0, x - h))) /
            (std::min(1.0, x + h) - std::max(0.0, x - h));
        disp = from * (1 - p);
        vel = -from * dp / cycle;
    }
    // A reversed run starts on the target, where disp equals from, and moves back to the starting
    // displacement.
    if (reversed) return {from - disp, -vel, false};
    return {disp, vel, false};
}

}  // namespace ui
