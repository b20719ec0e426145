#include "island/LevelMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace island {
namespace {

using Levels = LevelMeter::Levels;

const rt::WallTime kMeterStart = rt::WallTime{} + std::chrono::hours(500000);

rt::WallTime meterAt(double seconds) {
    return kMeterStart + std::chrono::duration_cast<rt::WallTime::duration>(rt::seconds(seconds));
}

// The amplitude that sits `db` decibels below full scale.
float amp(double db) {
    return static_cast<float>(std::pow(10.0, db / 20));
}

void expectLevels(const Levels& l, const Levels& expected, const char* what) {
    EXPECT_NEAR(l.level, expected.level, 1e-6) << what;
    ASSERT_EQ(l.bands.size(), expected.bands.size()) << what;
    for (size_t k = 0; k < l.bands.size(); ++k)
        EXPECT_NEAR(l.bands[k], expected.bands[k], 1e-6) << what << " band " << k;
}

TEST(LevelMeterTest, BeforeAnyPushEverythingIsZero) {
    LevelMeter m;
    EXPECT_EQ(m.levels(kMeterStart), (Levels{0, {0, 0, 0, 0}}));
    EXPECT_EQ(m.beatPulse(kMeterStart), 0);
}

TEST(LevelMeterTest, LevelsMapDecibelsAndFadeOnceThePushesStop) {
    LevelMeter m;
    // A long buffer settles every value on its target: -29 dB is halfway
    // from -46 to -12; each band is pushed meterAt its own midpoint.
    m.push(amp(-29), {amp(-32), amp(-34), amp(-37), amp(-43)}, 100, kMeterStart);
    struct Row {
        const char* name;
        double age, factor;
    };
    for (Row r : {Row{"at once", 0, 1}, Row{"still whole", 0.15, 1}, Row{"half", 0.325, 0.5},
                  Row{"gone", 0.5, 0}, Row{"long gone", 3, 0}, Row{"a time before it", -1, 1}}) {
        const double v = 0.5 * r.factor;
        expectLevels(m.levels(meterAt(r.age)), Levels{v, {v, v, v, v}}, r.name);
    }
    // Silence and overload are clamped; bands not pushed stay.
    m.push(0, {amp(0), 0}, 100, meterAt(1));
    expectLevels(m.levels(meterAt(1)), Levels{0, {1, 0, 0.5, 0.5}}, "clamped");
}

TEST(LevelMeterTest, RisesFastAndFallsSlowly) {
    LevelMeter m;
    m.push(amp(-12), {amp(-16)}, 0.035, kMeterStart);
    const double rise = 1 - std::exp(-1.0);
    expectLevels(m.levels(kMeterStart), Levels{rise, {rise, 0, 0, 0}}, "rising");
    m.push(0, {0, 0}, 0.16, kMeterStart);
    expectLevels(m.levels(kMeterStart),
                 Levels{rise * std::exp(-0.16 / 0.28), {rise * std::exp(-1.0), 0, 0, 0}},
                 "falling");
    // Upper bands fall more slowly than the bass.
    m.push(amp(-18), {amp(-16), amp(-18)}, 1, kMeterStart);
    m.push(0, {0, 0}, 0.16, kMeterStart);
    EXPECT_NEAR(m.levels(kMeterStart).bands[1], std::exp(-0.16 / 0.22), 1e-3);
}

TEST(LevelMeterTest, ZeroDurationAndEmptyBandsLeaveTheLevelsAlone) {
    LevelMeter m;
    m.push(amp(-20), {amp(-20), amp(-20)}, 100, kMeterStart);
    const Levels before = m.levels(kMeterStart);
    // No audio covered: nothing smooths, but the push is the latest and a
    // loud bass is still a beat.
    m.push(amp(-12), {amp(0)}, 0, meterAt(2));
    EXPECT_EQ(m.levels(meterAt(2)), before);
    EXPECT_EQ(m.beatPulse(meterAt(2)), 1);
    // No bands: they stay, and no beat.
    m.push(amp(-20), {}, 0.5, meterAt(3));
    EXPECT_EQ(m.levels(meterAt(3)).bands, before.bands);
    EXPECT_EQ(m.beatPulse(meterAt(3)), 0);
}

TEST(LevelMeterTest, ABufferOfNaNsIsSilenceAndLeavesNoNaNBehind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    LevelMeter m;
    m.push(amp(-29), {amp(-32), amp(-34)}, 100, kMeterStart);
    m.push(nan, {nan, amp(-34)}, 0.1, kMeterStart);
    m.push(amp(-29), {amp(-32)}, std::numeric_limits<double>::quiet_NaN(), kMeterStart);
    const Levels l = m.levels(kMeterStart);
    EXPECT_FALSE(std::isnan(l.level));
    for (double b : l.bands) EXPECT_FALSE(std::isnan(b));
    EXPECT_NEAR(l.level, 0.5 * std::exp(-0.1 / 0.28), 1e-6);  // NaN fell like silence
    m.push(amp(-29), {amp(-32)}, 100, kMeterStart);
    expectLevels(m.levels(kMeterStart), Levels{0.5, {0.5, 0.5, 0, 0}}, "recovered");
}

TEST(LevelMeterTest, BeatsNeedALoudBassAboveItsAverageAndSpacing) {
    const float hit = amp(-18);  // bass 0.9375
    const float rest = amp(-80);
    // Pushes of 10 ms each; a push that records a beat shows a pulse of 1.
    struct Row {
        const char* name;
        int secondHit;  // in pushes after the first, meterAt push 10
        int beats;
    };
    for (Row r : {Row{"0.2 s apart", 20, 1}, Row{"0.3 s apart", 30, 2}}) {
        LevelMeter m;
        int beats = 0;
        for (int i = 0; i < 100; ++i) {
            const bool isHit = i == 10 || i == 10 + r.secondHit;
            m.push(rest, {isHit ? hit : rest}, 0.01, meterAt(i * 0.01));
            if (m.beatPulse(meterAt(i * 0.01)) == 1) ++beats;
        }
        EXPECT_EQ(beats, r.beats) << r.name;
    }
    // A steady loud bass stops beating once its average has caught up.
    LevelMeter m;
    int early = 0, late = 0;
    for (int i = 0; i < 500; ++i) {
        m.push(rest, {hit}, 0.01, meterAt(i * 0.01));
        if (m.beatPulse(meterAt(i * 0.01)) == 1) ++(i < 100 ? early : late);
    }
    EXPECT_GE(early, 2);
    EXPECT_EQ(late, 0);
}

TEST(LevelMeterTest, BeatPulseFallsOverSoonAfterTheBeat) {
    LevelMeter m;
    m.push(0, {amp(-16)}, 0, meterAt(1));
    struct Row {
        double t, pulse;
    };
    for (Row r : {Row{0.9, 0}, Row{1, 1}, Row{1.09, 0.5}, Row{1.18, 0}, Row{2, 0}})
        EXPECT_NEAR(m.beatPulse(meterAt(r.t)), r.pulse, 1e-6) << r.t;
}

TEST(LevelMeterTest, FixedLevelsWinAndScalingTouchesEveryValue) {
    LevelMeter m;
    m.fixed = Levels{0.4, {0.2, 0.4, 0.6, 0.8}};
    EXPECT_EQ(m.levels(meterAt(100)), *m.fixed);
    EXPECT_EQ(m.fixed->scaled(0.5), (Levels{0.2, {0.1, 0.2, 0.3, 0.4}}));
}

TEST(LevelMeterTest, PushesFromAnotherThreadWhileTheMainThreadReads) {
    LevelMeter m;
    std::thread audio([&] {
        for (int i = 0; i < 20000; ++i) m.push(amp(-20), {amp(-20), amp(-30)}, 0.01, meterAt(i * 0.01));
    });
    double seen = 0;
    for (int i = 0; i < 20000; ++i) seen = std::max(seen, m.levels(meterAt(i * 0.01)).level);
    audio.join();
    EXPECT_GT(m.levels(meterAt(199.99)).level, 0.7);
    EXPECT_LE(seen, 1);
}

}  // namespace
}  // namespace island
