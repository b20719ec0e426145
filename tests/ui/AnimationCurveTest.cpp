// Springs, timing curves, repetition and keyframe tracks against their
// closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/motion/AnimatedValue.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Keyframes.h"

using namespace ui;

namespace {

constexpr double kPi = 3.14159265358979323846;

// x(t) of a spring released at rest from displacement x0, written out
// independently of the implementation.
double underdamped(double response, double zeta, double x0, double t) {
    const double w = 2 * kPi / response;
    const double wd = w * std::sqrt(1 - zeta * zeta);
    return x0 * std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
}

TEST(Spring, MatchesTheClosedFormAtKnownTimes) {
    struct Case {
        const char* name;
        double response, zeta, t;
    };
    for (const Case& c : {Case{"island_classic_0.1s", 0.42, 0.78, 0.1},
                          Case{"island_classic_0.2s", 0.42, 0.78, 0.2},
                          Case{"island_classic_0.5s", 0.42, 0.78, 0.5},
                          Case{"glass_0.3s", 0.55, 0.6, 0.3}, Case{"goo_0.7s", 1.1, 0.62, 0.7}}) {
        SCOPED_TRACE(c.name);
        const Spring s(c.response, c.zeta);
        EXPECT_NEAR(s.displacement(c.t, -100, 0), underdamped(c.response, c.zeta, -100, c.t), 1e-9);
        // The velocity is the derivative of the position.
        const double h = 1e-6;
        EXPECT_NEAR(s.velocity(c.t, -100, 0),
                    (s.displacement(c.t + h, -100, 0) - s.displacement(c.t - h, -100, 0)) / (2 * h),
                    1e-3);
    }
}

TEST(Spring, CriticalAndOverdampedHaveNoOvershoot) {
    for (double zeta : {1.0, 1.5}) {
        SCOPED_TRACE(zeta);
        const Spring s(0.5, zeta);
        for (double t = 0; t < 2; t += 0.01) EXPECT_LE(s.displacement(t, -1, 0), 1e-12);
        const double w = 2 * kPi / 0.5;
        if (zeta == 1.0) {
            EXPECT_NEAR(s.displacement(0.3, -1, 0), -(1 + w * 0.3) * std::exp(-w * 0.3), 1e-12);
        }
    }
}

TEST(Spring, DurationAndBounce) {
    EXPECT_EQ(Spring::withDuration(0.5, 0), Spring(0.5, 1));
    EXPECT_EQ(Spring::withDuration(0.5, 0.3), Spring(0.5, 0.7));
    EXPECT_NEAR(Spring::withDuration(0.5, -0.5).dampingFraction(), 2, 1e-12);
}

TEST(Spring, SettlesWhenWithinAThousandthOfItsStart) {
    struct Case {
        const char* name;
        Spring spring;
    };
    for (const Case& c : {Case{"underdamped", Spring(0.42, 0.78)}, Case{"critical", Spring(0.5, 1)},
                          Case{"overdamped", Spring(0.3, 1.4)}}) {
        SCOPED_TRACE(c.name);
        const double settle = c.spring.settlingDuration(-100, 0);
        EXPECT_GT(settle, 0.1);
        EXPECT_LT(settle, 3);
        // From then on the motion is within 0.1 % of the change ...
        for (double t = settle; t < settle + 2; t += 0.005)
            EXPECT_LE(std::abs(c.spring.displacement(t, -100, 0)), 0.1 + 1e-9);
        // ... and it was not long before.
        const Animation a = Animation::spring(c.spring);
        EXPECT_FALSE(a.sample(settle * 0.98, -100).finished);
        EXPECT_TRUE(a.sample(settle, -100).finished);
    }
    // An underdamped spring settles when its envelope does.
    const Spring s(0.42, 0.78);
    const double w = 2 * kPi / 0.42, wd = w * std::sqrt(1 - 0.78 * 0.78);
    const double amplitude = std::hypot(1.0, 0.78 * w / wd);
    EXPECT_NEAR(s.settlingDuration(-1, 0), std::log(amplitude / 1e-3) / (0.78 * w), 1e-9);
    EXPECT_TRUE(std::isinf(Spring(0.5, 0).settlingDuration(1, 0)));
}

TEST(TimingCurves, KnownValues) {
    struct Case {
        const char* name;
        TimingCurve curve;
        double x, y;
    };
    for (const Case& c :
         {Case{"linear_mid", TimingCurve::linear(), 0.3, 0.3},
          Case{"ease_in_out_symmetric", TimingCurve::easeInOut(), 0.5, 0.5},
          Case{"ends_0", TimingCurve::easeIn(), 0, 0}, Case{"ends_1", TimingCurve::easeOut(), 1, 1},
          Case{"clamped", TimingCurve::easeOut(), 1.5, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve.value(c.x), c.y, 1e-9);
    }
    // Ease-in starts slowly, ease-out quickly; both are monotonic.
    EXPECT_LT(TimingCurve::easeIn().value(0.25), 0.25);
    EXPECT_GT(TimingCurve::easeOut().value(0.25), 0.25);
    const TimingCurve custom{0.22, 0.9, 0.24, 1.0};
    double last = 0;
    for (double x = 0; x <= 1; x += 0.01) {
        const double y = custom.value(x);
        EXPECT_GE(y, last - 1e-12);
        last = y;
    }
    // A point on the curve: s = 0.5 gives x = 0.2975, y = 0.8375.
    EXPECT_NEAR(custom.value(0.2975), 0.8375, 1e-6);
}

TEST(AnimationSamples, DelayRepeatAndAutoreverse) {
    struct Case {
        const char* name;
        Animation animation;
        double t;
        double displacement;  // of a change from displacement 10
        bool finished;
    };
    const Animation lin = Animation::linear(1);
    for (const Case& c : {
             Case{"delay_holds", lin.delay(0.5), 0.4, 10, false},
             Case{"after_delay", lin.delay(0.5), 1.0, 5, false},
             Case{"done", lin, 1.0, 0, true},
             Case{"repeat_second_forward", lin.repeatCount(3, false), 1.25, 7.5, false},
             Case{"autoreverse_back", lin.repeatCount(3, true), 1.25, 2.5, false},
             Case{"count_ends_on_target", lin.repeatCount(2, true), 2.0, 0, true},
             Case{"forever_never_ends", lin.repeatForever(true), 101.5, 5, false},
             Case{"ease_out_value", Animation::easeOut(0.2), 0.1,
                  10 * (1 - TimingCurve::easeOut().value(0.5)), false},
         }) {
        SCOPED_TRACE(c.name);
        const auto s = c.animation.sample(c.t, 10);
        EXPECT_NEAR(s.displacement, c.displacement, 1e-9);
        EXPECT_EQ(s.finished, c.finished);
    }
}

TEST(AnimatedValue, RetargetingASpringKeepsPositionAndVelocity) {
    AnimatedValue v(0);
    const Animation spring = Animation::spring(0.42, 0.78);
    v.setTarget(100, 0, spring, {}, nullptr);
    const double t = 0.15;
    const double x = v.value(t), speed = v.velocity(t);
    v.setTarget(-50, t, spring, {}, nullptr);
    EXPECT_NEAR(v.value(t), x, 1e-9);
    EXPECT_NEAR(v.velocity(t), speed, 1e-6);
    // From there it follows one spring from (x, speed) to the new target.
    const Spring s(0.42, 0.78);
    EXPECT_NEAR(v.value(t + 0.1), -50 + s.displacement(0.1, x + 50, speed), 1e-9);
    // And ends exactly on the target.
    EXPECT_TRUE(v.prune(t + 0.5, nullptr));
    EXPECT_FALSE(v.prune(t + 5, nullptr));
    EXPECT_EQ(v.value(t + 5), -50);
}

TEST(AnimatedValue, TimingCurvesAddUpAndJumpsKeepRunningMotion) {
    AnimatedValue v(0);
    v.setTarget(10, 0, Animation::linear(1), {}, nullptr);
    v.setTarget(20, 0.5, Animation::linear(1), {}, nullptr);
    // At 0.5 the first motion is half done and the second starts: 5 shown.
    EXPECT_NEAR(v.value(0.5), 5, 1e-9);
    EXPECT_NEAR(v.value(1.0), 20 - 10 * 0.5, 1e-9);  // first done, second half done
    // A change without animation moves the target; motions run on around it.
    v.setTarget(120, 1.0, std::nullopt, {}, nullptr);
    EXPECT_NEAR(v.value(1.0), 120 - 5, 1e-9);
    EXPECT_NEAR(v.value(1.5), 120, 1e-9);
}

TEST(AnimatedValue, CompletionRunsWhenTheLastMotionEnds) {
    int done = 0;
    auto c = std::make_shared<AnimationCompletion>([&] { ++done; });
    c->retain();
    AnimatedValue a(0), b(0);
    a.setTarget(1, 0, Animation::linear(0.2), {c}, nullptr);
    b.setTarget(1, 0, Animation::linear(0.4), {c}, nullptr);
    c->release(nullptr);
    a.prune(0.3, nullptr);
    EXPECT_EQ(done, 0);
    b.prune(0.4, nullptr);
    EXPECT_EQ(done, 1);
    // Replacing a motion counts as its end.
    int replaced = 0;
    auto r = std::make_shared<AnimationCompletion>([&] { ++replaced; });
    AnimatedValue s(0);
    s.setTarget(5, 0, Animation::spring(), {r}, nullptr);
    s.setTarget(9, 0.1, Animation::spring(), {}, nullptr);
    EXPECT_EQ(replaced, 1);
}

TEST(KeyframeTrack, SpringKeyframesCarryPositionAndVelocity) {
    // The island's droplet: three spring keyframes of 0.18, 0.2 and 0.3 s.
    const Spring spring = Spring::withDuration(0.5, 0);
    const KeyframeTrack vertical({SpringKeyframe(1.08, 0.18, spring),
                                  SpringKeyframe(0.97, 0.2, spring),
                                  SpringKeyframe(1.0, 0.3, spring)});
    EXPECT_NEAR(vertical.duration(), 0.68, 1e-12);
    EXPECT_EQ(vertical.value(0, 1), 1);
    // Boundaries, worked out segment by segment from the closed form.
    const double x1 = 1.08 + spring.displacement(0.18, 1 - 1.08, 0);
    const double v1 = spring.velocity(0.18, 1 - 1.08, 0);
    EXPECT_NEAR(vertical.value(0.18, 1), x1, 1e-12);
    const double x2 = 0.97 + spring.displacement(0.2, x1 - 0.97, v1);
    const double v2 = spring.velocity(0.2, x1 - 0.97, v1);
    EXPECT_NEAR(vertical.value(0.38, 1), x2, 1e-12);
    const double x3 = 1.0 + spring.displacement(0.3, x2 - 1.0, v2);
    EXPECT_NEAR(vertical.value(0.68, 1), x3, 1e-12);
    EXPECT_NEAR(vertical.value(5, 1), x3, 1e-12);  // holds where it ended
    EXPECT_NEAR(vertical.value(0.09, 1), 1.08 + spring.displacement(0.09, -0.08, 0), 1e-12);
}

TEST(KeyframeTrack, LinearCubicAndMoveKeyframes) {
    const KeyframeTrack t({LinearKeyframe(10, 1), MoveKeyframe(50), CubicKeyframe(60, 2),
                           LinearKeyframe(0, 1, TimingCurve::easeIn())});
    struct Case {
        const char* name;
        double t, value;
    };
    for (const Case& c : {Case{"linear_half", 0.5, 5}, Case{"linear_end", 1.0, 50},
                          Case{"cubic_start", 1.0, 50}, Case{"cubic_end", 3.0, 60},
                          Case{"ease_in_half", 3.5, 60 * (1 - TimingCurve::easeIn().value(0.5))},
                          Case{"after", 9, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(t.value(c.t, 0), c.value, 1e-9);
    }
    // The cubic leaves at rest (after a move) and heads for the next target:
    // its end slope is (0 - 50) / (2 + 1).
    const double h = 1e-5;
    EXPECT_NEAR((t.value(3 - h, 0) - t.value(3 - 2 * h, 0)) / h, -50.0 / 3, 1e-2);
}

}  // namespace
