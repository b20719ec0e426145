/*
 * Drives the countdown and stopwatch of one controller on a virtual loop, so minutes pass at once
 * and each check lands on an exact second. Tests move time with advance() or shift only the wall
 * clock with jumpWall(), then compare the published state by value. Alarms are observed through
 * the simulated sounds, except in one test that uses the desktop sound class. The last test covers
 * the text formatters, which need no loop.
 */
#include "tools/TimerController.h"

#include <gtest/gtest.h>

#include "SearchTestEnv.h"
#include "platform/desktop/sound/DesktopSounds.h"
#include "platform/sim/SimSounds.h"
#include "rt/Files.h"
#include "support/TestEnv.h"
#include "rt/VirtualLoop.h"

namespace {

using namespace std::chrono_literals;
using tools::TimeFormat;
using T = tools::TimerController;

class TimerControllerTest : public testing::Test {
protected:
    // Gives the instant s seconds after the fixture was built. It stays tied to start, so it does
    // not move when the loop advances.
    rt::WallTime at(double s) const {
        return start +
               std::chrono::duration_cast<rt::WallTime::duration>(std::chrono::duration<double>(s));
    }

    rt::VirtualLoop loop;
    platform::SimSounds sounds;
    // Built from loop and sounds, so it must stay declared after both: members are constructed in
    // this order and destroyed in reverse.
    T timers{loop, sounds};
    rt::WallTime start = loop.wallNow();
};

TEST_F(TimerControllerTest, CountdownRunsPausesAndTakesExtraMinutes) {
    // Zero and negative lengths are ignored and leave the controller idle.
    timers.start(0);
    timers.start(-5);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::Idle{}));

    timers.start(300);
    // Progress is the share still left: 150 of 300 seconds gives 0.5. Past the end, at 400, the
    // remaining time stops at zero.
    EXPECT_DOUBLE_EQ(timers.progress(at(0)), 1.0);
    EXPECT_DOUBLE_EQ(timers.progress(at(150)), 0.5);
    EXPECT_DOUBLE_EQ(timers.remaining(at(400)), 0.0);
    loop.advance(270s);
    timers.toggleTimer();
    // A paused state holds the seconds left and the total: 300 - 270 = 30. An added minute raises
    // both, to 90 and 360.
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerPaused{30, 300}));
    timers.addMinute();
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerPaused{90, 360}));
    loop.advance(1000s);  // paused time does not count
    timers.toggleTimer();
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerRunning{loop.wallNow() + 90s, 360}));
    // The running end moves too: 90 + 60 = 150 seconds from here, so 149 is still running and one
    // more second finishes it with a total of 420.
    timers.addMinute();
    loop.advance(149s);
    EXPECT_TRUE(std::holds_alternative<T::TimerRunning>(*timers.timer()));
    loop.advance(1s);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerFinished{420}));
}

TEST_F(TimerControllerTest, TheAlarmLoopsUntilDismissedOrForAMinute) {
    timers.soundName = [] { return std::string("NoSuchSound"); };
    timers.start(10);
    loop.advance(10s);
    ASSERT_EQ(sounds.playing().size(), 1u);
    EXPECT_EQ(sounds.playing().begin()->second.name, "Glass");  // the fallback
    EXPECT_TRUE(sounds.playing().begin()->second.loops);

    // "+1 dk" on the finished countdown stops the alarm and runs one minute.
    timers.addMinute();
    EXPECT_TRUE(sounds.playing().empty());
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerRunning{loop.wallNow() + 60s, 60}));
    // The added minute runs out here and the alarm starts again. It may last 60 seconds, so 59
    // later the state is still finished and the next second clears it.
    loop.advance(60s);
    loop.advance(59s);
    EXPECT_TRUE(std::holds_alternative<T::TimerFinished>(*timers.timer()));
    loop.advance(1s);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::Idle{}));
    EXPECT_TRUE(sounds.playing().empty());

    // A countdown whose end passed while asleep (the wall clock jumps)
    // finishes on wake.
    timers.start(100);
    loop.jumpWall(200s);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerFinished{100}));
    timers.dismissFinished();
    EXPECT_EQ(*timers.timer(), T::TimerState(T::Idle{}));
}

TEST(TimerControllerDesktopSound, WithoutASoundOutputTheAlarmIsSilentAndNothingElseChanges) {
    testsupport::TempHome home;
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "none.conf", ""));
    // ALSA reads its configuration from the path in this variable. It is declared before sounds,
    // so it is in place when the output is built and outlasts it.
    testsupport::ScopedEnv alsa("ALSA_CONFIG_PATH", (home.path() / "none.conf").string());
    rt::VirtualLoop loop;
    platform::DesktopSounds sounds(loop);
    T timers{loop, sounds};
    timers.start(5);
    loop.advance(5s);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::TimerFinished{5}));
    EXPECT_FALSE(timers.alarmPlaying());
    // The finished state times out after a minute even though no sound ever played.
    loop.advance(60s);
    EXPECT_EQ(*timers.timer(), T::TimerState(T::Idle{}));
}

TEST_F(TimerControllerTest, StopwatchLapsAndAWallClockSetBack) {
    // A lap on an idle stopwatch records nothing.
    timers.lap();
    EXPECT_TRUE(timers.laps()->empty());
    timers.toggleStopwatch();
    loop.advance(10s);
    timers.lap();
    loop.advance(15s);
    timers.lap();
    EXPECT_DOUBLE_EQ(timers.currentLap(loop.wallNow()), 0.0);
    loop.advance(15s);
    // 10 + 15 + 15 = 40 in all, and 40 - 25 = 15 since the last lap. The list holds lap lengths,
    // not running totals.
    EXPECT_DOUBLE_EQ(timers.elapsed(loop.wallNow()), 40.0);
    EXPECT_DOUBLE_EQ(timers.currentLap(loop.wallNow()), 15.0);
    EXPECT_EQ(*timers.laps(), (std::vector<double>{10, 15}));

    timers.toggleStopwatch();
    EXPECT_EQ(*timers.stopwatch(), T::StopwatchState(T::StopwatchPaused{40}));
    // Laps are ignored while paused, so the count stays at two.
    timers.lap();
    EXPECT_EQ(timers.laps()->size(), 2u);

    // Resumed, then the wall clock is set back an hour: nothing below what
    // was already counted, neither while running nor once paused.
    timers.toggleStopwatch();
    loop.jumpWall(-3600s);
    EXPECT_DOUBLE_EQ(timers.elapsed(loop.wallNow()), 40.0);
    timers.toggleStopwatch();
    EXPECT_EQ(*timers.stopwatch(), T::StopwatchState(T::StopwatchPaused{40}));

    timers.resetStopwatch();
    EXPECT_TRUE(timers.laps()->empty());
    EXPECT_EQ(*timers.stopwatch(), T::StopwatchState(T::Idle{}));
}

TEST_F(TimerControllerTest, OverrideSchedulesNothing) {
    std::vector<T::TimerState> seen;
    auto sub = timers.timer().sink([&](const T::TimerState& s) { seen.push_back(s); });
    timers.override(T::TimerRunning{loop.wallNow() + 5s, 10}, std::nullopt, {3});
    loop.advance(60s);
    // A finish scheduled for the end five seconds away would have added a third state during the
    // minute above.
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<T::TimerRunning>(*timers.timer()));
    EXPECT_EQ(*timers.laps(), (std::vector<double>{3}));
}

TEST(TimeFormatTest, ClocksAndSpokenDurationsInBothLanguages) {
    struct Row {
        const char* language;
        double seconds;
        std::string countdown, stopwatch, hundredths, spoken;
    };
    // The columns round differently. For 59.999 the countdown rounds up to 1:00, the stopwatch
    // cuts down to 0:59 and 0:59,99, and the spoken form rounds to the nearest second. Spoken
    // parts that are zero are left out, as in "1 sa 1 sn".
    const std::vector<Row> rows{
        {"tr", 0, "0:00", "0:00", "0:00,00", "0 sn"},
        {"tr", 0.01, "0:01", "0:00", "0:00,01", "0 sn"},
        {"tr", 59.999, "1:00", "0:59", "0:59,99", "1 dk"},
        {"tr", 75.437, "1:16", "1:15", "1:15,43", "1 dk 15 sn"},
        {"en", 75.437, "1:16", "1:15", "1:15.43", "1 min 15 s"},
        {"tr", 3600, "1:00:00", "1:00:00", "1:00:00,00", "1 sa"},
        {"tr", 3601, "1:00:01", "1:00:01", "1:00:01,00", "1 sa 1 sn"},
        {"en", 3725.5, "1:02:06", "1:02:05", "1:02:05.50", "1 h 2 min 6 s"},
        {"tr", 7260, "2:01:00", "2:01:00", "2:01:00,00", "2 sa 1 dk"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.language) + " " + std::to_string(r.seconds));
        // The formatters take no language argument, so it must be set before each row is checked.
        searchtest::useLanguage(r.language);
        EXPECT_EQ(TimeFormat::countdown(r.seconds), r.countdown);
        EXPECT_EQ(TimeFormat::stopwatch(r.seconds, false), r.stopwatch);
        EXPECT_EQ(TimeFormat::stopwatch(r.seconds, true), r.hundredths);
        EXPECT_EQ(TimeFormat::spoken(r.seconds), r.spoken);
    }
}

}  // namespace
