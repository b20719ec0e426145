/*
 * Checks how BrightnessMonitor tells a brightness change made elsewhere from its own writes, using
 * simulated displays and a virtual clock. A test sets a level on the simulation, advances the loop
 * so that the notification is delivered, then looks at the published brightness and the count of
 * change events. The two are checked apart because small steps, and steps soon after an own write,
 * publish a level without an event. Setup that affects the first read has to come before start().
 */
#include "devices/BrightnessMonitor.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimScreens.h"
#include "rt/VirtualLoop.h"

namespace devices {
namespace {

using Function = platform::SimDisplays::Function;

platform::Screen builtIn() {
    platform::Screen s = platform::SimScreens::externalDisplay(1, {0, 0, 1512, 982});
    s.builtIn = true;
    return s;
}

class BrightnessMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { screens.setScreens({builtIn()}); }

    // Subscribes before the test calls start(), so an event raised by the first read would be
    // counted too.
    BrightnessMonitor& make() {
        monitor = std::make_unique<BrightnessMonitor>(loop, &displays);
        sub = monitor->changes.publisher().sink([this](rt::Unit) { ++events; });
        return *monitor;
    }

    void advance(double s) { loop.advance(rt::seconds(s)); }

    rt::VirtualLoop loop;
    platform::SimScreens screens;
    platform::SimDisplays displays{screens};
    std::unique_ptr<BrightnessMonitor> monitor;
    rt::Subscription sub;
    int events = 0;
};

TEST_F(BrightnessMonitorTest, StartReadsTheBuiltInDisplayAndOutsideChangesRaiseEvents) {
    displays.setLevel(0.5f);
    auto& m = make();
    EXPECT_EQ(*m.brightness, std::nullopt);
    m.start();
    EXPECT_DOUBLE_EQ(m.brightness->value(), 0.5);

    // 0.010 publishes quietly; 0.015 (which arrives as 0.51499998) counts.
    displays.setLevel(0.51f);
    advance(0.01);
    EXPECT_NEAR(m.brightness->value(), 0.51, 1e-6);
    EXPECT_EQ(events, 0);
    // Going back to 0.5 first makes the next step 0.015; from 0.51 it would be 0.005 and stay
    // quiet.
    displays.setLevel(0.5f);
    advance(0.01);
    displays.setLevel(0.515f);
    advance(0.01);
    EXPECT_EQ(events, 1);

    displays.press(platform::SimDisplays::Key::brightnessDown);
    advance(0.01);
    EXPECT_EQ(events, 2);
    // One key press moves the level by a sixteenth: 0.515 - 0.0625 = 0.4525.
    EXPECT_NEAR(m.brightness->value(), 0.515 - 1.0 / 16, 1e-6);
}

TEST_F(BrightnessMonitorTest, OwnWritesAreQuietFor0_6Seconds) {
    auto& m = make();
    m.start();
    m.set(0.8);
    advance(0.1);
    EXPECT_EQ(events, 0);
    EXPECT_NEAR(m.brightness->value(), 0.8, 1e-6);
    displays.setLevel(0.6f);  // a key 0.3 s after the drag: still ours
    advance(0.2);
    EXPECT_EQ(events, 0);
    EXPECT_NEAR(m.brightness->value(), 0.6, 1e-6);
    advance(0.3);  // 0.6 s after the write
    // 0.6 to 0.4 is far above the 0.015 that counts, so the time since the write is what decides
    // here.
    displays.setLevel(0.4f);
    advance(0.01);
    EXPECT_EQ(events, 1);
}

TEST_F(BrightnessMonitorTest, SetClampsAndIgnoresNaN) {
    auto& m = make();
    m.start();
    m.set(1.4);
    m.set(-1);
    m.set(std::nan(""));
    // 1.4 is written as 1 and -1 as 0, while NaN causes no write and leaves the last level in
    // place.
    EXPECT_EQ(displays.writes(), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_DOUBLE_EQ(m.brightness->value(), 0.0);
}

TEST_F(BrightnessMonitorTest, InertWithoutBuiltInDisplayUntilTheLidOpens) {
    screens.setScreens({platform::SimScreens::externalDisplay(2, {0, 0, 1920, 1080})});
    auto& m = make();
    m.start();
    m.set(0.9);
    EXPECT_FALSE(m.started());
    EXPECT_TRUE(displays.writes().empty());
    EXPECT_EQ(*m.brightness, std::nullopt);

    screens.addScreen(builtIn());
    m.start();
    EXPECT_TRUE(m.started());
    displays.setLevel(0.1f);
    advance(0.01);
    EXPECT_EQ(events, 1);
}

TEST_F(BrightnessMonitorTest, MissingPiecesLeaveTheMonitorInert) {
    // In turn: library absent, a function absent, brightness not changeable, display list failing.
    // One of them is enough to keep start() from taking effect and set() from writing.
    for (auto missing : {0, 1, 2, 3}) {
        SCOPED_TRACE(missing);
        platform::SimDisplays local{screens};
        if (missing == 0) local.removeLibrary();
        if (missing == 1) local.removeFunction(Function::canChange);
        if (missing == 2) local.setCanChange(false);
        if (missing == 3) local.failDisplayList(true);
        BrightnessMonitor m(loop, &local);
        m.start();
        m.set(0.2);
        EXPECT_FALSE(m.started());
        EXPECT_TRUE(local.writes().empty());
    }
}

TEST_F(BrightnessMonitorTest, FailedFirstReadNeverRaisesTheFirstChange) {
    displays.failReads(true);
    auto& m = make();
    m.start();
    EXPECT_TRUE(m.started());
    EXPECT_EQ(*m.brightness, std::nullopt);
    // The notification carries its own value, so it gets through while reads fail. With no earlier
    // level to compare against, it becomes the starting point and does not count as a change.
    displays.setLevel(0.9f);
    advance(0.01);
    EXPECT_NEAR(m.brightness->value(), 0.9, 1e-6);
    EXPECT_EQ(events, 0);
}

TEST_F(BrightnessMonitorTest, CallbackWithoutUsableValueReadsAfresh) {
    auto& m = make();
    m.start();
    displays.setLevel(0.3f);
    advance(0.01);
    ASSERT_EQ(events, 1);
    // A text value, no value, and a value read afresh.
    displays.notify(nlohmann::json{{"value", "0.8"}});
    advance(0.01);
    EXPECT_NEAR(m.brightness->value(), 0.8, 1e-9);
    EXPECT_EQ(events, 2);
    // The 0.8 existed only in the notification; the simulated display still stands at 0.3.
    displays.notify(std::nullopt);  // reads 0.3 again
    advance(0.01);
    EXPECT_NEAR(m.brightness->value(), 0.3, 1e-6);
    EXPECT_EQ(events, 3);
    // Now both ways fail: "nan" gives no usable level and the fresh read fails too, so the last
    // level stays.
    displays.failReads(true);
    displays.notify(nlohmann::json{{"value", "nan"}});
    advance(0.01);
    EXPECT_NEAR(m.brightness->value(), 0.3, 1e-6);
    EXPECT_EQ(events, 3);
}

TEST(BrightnessLevelIn, ReadsNumbersAndNumericTexts) {
    using J = nlohmann::json;
    EXPECT_EQ(BrightnessMonitor::levelIn(J{{"value", 0.25}}), 0.25);
    EXPECT_EQ(BrightnessMonitor::levelIn(J{{"value", "0.75"}}), 0.75);
    EXPECT_EQ(BrightnessMonitor::levelIn(J{{"value", "bright"}}), std::nullopt);
    EXPECT_EQ(BrightnessMonitor::levelIn(J{{"value", true}}), std::nullopt);
    EXPECT_EQ(BrightnessMonitor::levelIn(J{{"other", 1}}), std::nullopt);
    EXPECT_EQ(BrightnessMonitor::levelIn(J::array({1})), std::nullopt);
    EXPECT_EQ(BrightnessMonitor::levelIn(std::nullopt), std::nullopt);
}

// Both monitors share one SimDisplays. The second start() takes the callbacks over, so the first
// keeps the 0.5 it read at its own start.
TEST_F(BrightnessMonitorTest, CallbacksGoToTheMonitorThatStartedLast) {
    auto& first = make();
    first.start();
    BrightnessMonitor second(loop, &displays);
    second.start();
    displays.setLevel(0.2f);
    advance(0.01);
    EXPECT_NEAR(second.brightness->value(), 0.2, 1e-6);
    EXPECT_DOUBLE_EQ(first.brightness->value(), 0.5);
}

}  // namespace
}  // namespace devices
