/*
 * Checks the two things KeyboardMonitor follows, the input source and the keyboard backlight, on a
 * simulated keyboard with a virtual clock. Changes made on the simulation reach the monitor when
 * the loop advances, and the tests compare the published values with separate event counts. For
 * the backlight, timing decides much: events are held back just after an own write, and a write
 * may be read back a second later to see whether the keyboard kept it.
 */
#include "devices/KeyboardMonitor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <memory>

#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimKeyboard.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace devices {
namespace {

using Method = platform::SimKeyboard::Method;
using Props = platform::InputSourceProperties;
using J = nlohmann::json;

class KeyboardMonitorTest : public ::testing::Test {
protected:
    // Subscribes to both event streams before start(), so an event raised by a first read would
    // show in the counts.
    KeyboardMonitor& make() {
        monitor = std::make_unique<KeyboardMonitor>(loop, &keyboard, &distributed);
        subs += monitor->inputSourceChanges.publisher().sink([this](rt::Unit) { ++sourceEvents; });
        subs += monitor->backlightChanges.publisher().sink([this](rt::Unit) { ++backlightEvents; });
        return *monitor;
    }

    void advance(double s) { loop.advance(rt::seconds(s)); }

    rt::VirtualLoop loop;
    platform::SimDistributedNotifications distributed{loop};
    platform::SimKeyboard keyboard{distributed};
    std::unique_ptr<KeyboardMonitor> monitor;
    rt::Subscriptions subs;
    int sourceEvents = 0;
    int backlightEvents = 0;
};

// ---- Input source ---------------------------------------------------------------

struct LabelCase {
    const char* name;
    Props properties;
    const char* id;
    const char* localized;
    const char* label;
};

class InputSourceFrom : public testing::TestWithParam<LabelCase> {};

TEST_P(InputSourceFrom, FallsBackAsTheSystemGivesLess) {
    auto source = KeyboardMonitor::inputSourceFrom(GetParam().properties);
    EXPECT_EQ(source.id, GetParam().id);
    EXPECT_EQ(source.name, GetParam().localized);
    EXPECT_EQ(source.shortLabel, GetParam().label);
    EXPECT_FALSE(source.icon);
}

// The label is the first language without its region, in capitals: en-GB gives EN, and a leading
// dash is skipped, so -de-AT gives DE. Without a usable language the first two letters of the name
// serve, counted as characters and not bytes: türkçe F gives TÜ. Capitals can be longer than the
// original, as ß becomes SS. Without a name the id stands in for it, so com.x gives CO.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, InputSourceFrom,
    testing::Values(
        LabelCase{"language", {"k.tr", "Türkçe Q", J::array({"tr"}), {}}, "k.tr", "Türkçe Q", "TR"},
        LabelCase{
            "region", {"k.gb", "British", J::array({"en-GB", "fr"}), {}}, "k.gb", "British", "EN"},
        LabelCase{"leadingDash", {"k.x", "X", J::array({"-de-AT"}), {}}, "k.x", "X", "DE"},
        LabelCase{"noLanguages", {"k.t", "türkçe F", J::array(), {}}, "k.t", "türkçe F", "TÜ"},
        LabelCase{
            "emptyLanguage", {"k.e", "ergonomic", J::array({""}), {}}, "k.e", "ergonomic", "ER"},
        LabelCase{"notStrings", {"k.n", "numbers", J::array({1}), {}}, "k.n", "numbers", "NU"},
        LabelCase{"oneLetterName", {"k.o", "ß", std::nullopt, {}}, "k.o", "ß", "SS"},
        LabelCase{"nothing", {std::nullopt, std::nullopt, std::nullopt, {}}, "", "", ""},
        LabelCase{"noName", {"com.x", std::nullopt, std::nullopt, {}}, "com.x", "com.x", "CO"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputSourceIcon, LoadsTheFileAndTakesTheTemplateFlagFromItsName) {
    static int argc = 1;
    static char name[] = "test_devices";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is kept. It goes on
    // referring to argc and argv while it lives, hence the statics above.
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    testsupport::TempHome home;
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const auto plain = (home.path() / "flag.png").string();
    const auto mask = (home.path() / "keysTemplate.png").string();
    ASSERT_TRUE(image.save(QString::fromStdString(plain)));
    ASSERT_TRUE(image.save(QString::fromStdString(mask)));

    auto source = KeyboardMonitor::inputSourceFrom({"a", "A", std::nullopt, plain});
    ASSERT_TRUE(source.icon);
    EXPECT_FALSE(source.icon->isTemplate);
    // The pixels are the same as in the plain file; Template at the end of the file name makes the
    // difference.
    EXPECT_TRUE(KeyboardMonitor::inputSourceFrom({"a", "A", std::nullopt, mask}).icon->isTemplate);
    EXPECT_FALSE(KeyboardMonitor::inputSourceFrom({"a", "A", std::nullopt, plain + ".gone"}).icon);
}

TEST_F(KeyboardMonitorTest, RealSwitchesRaiseOneEventEach) {
    auto& m = make();
    m.start();
    ASSERT_TRUE(*m.inputSource);
    EXPECT_EQ(m.inputSource->value().shortLabel, "TR");
    EXPECT_EQ(sourceEvents, 0);

    keyboard.select("com.apple.keylayout.US");
    advance(0.01);
    EXPECT_EQ(sourceEvents, 1);
    // Same language, another name: still a switch.
    keyboard.select("com.apple.keylayout.British");
    advance(0.01);
    EXPECT_EQ(sourceEvents, 2);
    EXPECT_EQ(m.inputSource->value().shortLabel, "EN");
    // Only the icon changed: no switch.
    auto same = keyboard.sources()[2];
    // Id and name stay as they were, and a difference in the icon path alone raises no event.
    same.iconPath = "/nowhere/iconTemplate.png";
    keyboard.setCurrent(same);
    advance(0.01);
    EXPECT_EQ(sourceEvents, 2);
    // No source at all is a change too.
    keyboard.setCurrent(std::nullopt);
    advance(0.01);
    EXPECT_EQ(sourceEvents, 3);
    EXPECT_EQ(*m.inputSource, std::nullopt);
}

// ---- Backlight ----------------------------------------------------------------

TEST_F(KeyboardMonitorTest, OutsideChangesOf0_04RaiseEventsExceptRightAfterOwnWrites) {
    keyboard.setLevel(0.5f);
    auto& m = make();
    m.start();
    EXPECT_DOUBLE_EQ(m.backlight->value(), 0.5);

    keyboard.setLevel(0.53f);  // 0.03: never
    advance(0.01);
    EXPECT_EQ(backlightEvents, 0);
    // Measured from 0.53, the last published level. As floats the gap is about 0.04000002, just
    // enough to reach 0.04.
    keyboard.setLevel(0.57f);  // 0.04 (as floats)
    advance(0.01);
    EXPECT_EQ(backlightEvents, 1);

    m.setBacklight(0.2);
    advance(0.3);
    keyboard.setLevel(0.6f);  // 0.3 s after our write
    advance(0.01);
    EXPECT_EQ(backlightEvents, 1);
    EXPECT_NEAR(m.backlight->value(), 0.6, 1e-6);
    advance(0.39);  // 0.7 s after the write
    // 0.3 + 0.01 + 0.39 s have passed since the write, and outside changes count again.
    keyboard.press(platform::SimKeyboard::Key::backlightDown);
    advance(0.01);
    EXPECT_EQ(backlightEvents, 2);
}

TEST_F(KeyboardMonitorTest, SetClampsAndReadsBackOnlyAbove5Percent) {
    auto& m = make();
    m.start();
    m.setBacklight(1.3);
    EXPECT_DOUBLE_EQ(m.backlight->value(), 1.0);
    m.setBacklight(-0.2);
    m.setBacklight(std::nan(""));
    EXPECT_EQ(keyboard.writes(), (std::vector<float>{1.0f, 0.0f}));
    keyboard.holdBacklightOff(true);  // would be read back as blocked
    // Two seconds is past the read-back, which comes one second after a write. The last write was
    // 0, so a dark keyboard is what was asked for, and the earlier 1.0 must not be reported as
    // blocked.
    advance(2);
    EXPECT_FALSE(*m.backlightBlocked);
}

TEST_F(KeyboardMonitorTest, ALevelTheKeyboardDoesNotKeepIsBlocked) {
    auto& m = make();
    m.start();
    keyboard.holdBacklightOff(true);
    // Delivers the change to dark before the counter is cleared, so the check at the end sees what
    // the write causes and nothing older.
    advance(0.01);
    backlightEvents = 0;  // the system turning the light off
    m.setBacklight(0.8);
    EXPECT_DOUBLE_EQ(m.backlight->value(), 0.8);
    advance(0.99);
    EXPECT_FALSE(*m.backlightBlocked);
    // Now 1.01 s after the write: the read-back has found 0 in place of 0.8, published it and set
    // the flag, without an event.
    advance(0.02);
    EXPECT_DOUBLE_EQ(m.backlight->value(), 0.0);
    EXPECT_TRUE(*m.backlightBlocked);
    EXPECT_EQ(backlightEvents, 0);

    keyboard.holdBacklightOff(false);
    keyboard.setLevel(0.3f);
    advance(0.01);
    EXPECT_FALSE(*m.backlightBlocked);
}

TEST_F(KeyboardMonitorTest, OverrideCancelsThePendingReadBack) {
    auto& m = make();
    m.start();
    keyboard.holdBacklightOff(true);
    m.setBacklight(0.8);
    advance(0.1);  // the keyboard's echoes of both writes
    m.override(std::nullopt, 0.7, false);
    // Runs well past the one-second read-back; were it still pending, it would put 0 in place of
    // 0.7 and set the flag.
    advance(2);
    EXPECT_DOUBLE_EQ(m.backlight->value(), 0.7);
    EXPECT_FALSE(*m.backlightBlocked);
    EXPECT_EQ(sourceEvents, 0);
}

TEST_F(KeyboardMonitorTest, FirstNotificationAfterAFailedReadIsQuiet) {
    keyboard.removeMethod(Method::brightness);
    auto& m = make();
    m.start();
    EXPECT_EQ(*m.backlight, std::nullopt);
    // The read method is gone, but the notification carries the level. There is no earlier one to
    // compare with, so no event is raised.
    keyboard.setLevel(0.9f);
    advance(0.01);
    EXPECT_NEAR(m.backlight->value(), 0.9, 1e-6);
    EXPECT_EQ(backlightEvents, 0);
    // A value that is not a number cannot be read afresh either: ignored.
    keyboard.notify(J("bright"));
    advance(0.01);
    EXPECT_NEAR(m.backlight->value(), 0.9, 1e-6);
    // The read still fails here, and a failed refresh keeps the last level instead of clearing it.
    m.refreshBacklight();
    EXPECT_NEAR(m.backlight->value(), 0.9, 1e-6);
}

TEST_F(KeyboardMonitorTest, WithoutABacklitKeyboardTheBacklightIsAbsent) {
    // In turn: no framework, no way to list keyboards, an empty list, and an id that is not a
    // number. Each leaves nothing to control, so the write, the refresh and the level change below
    // have no effect on the monitor.
    for (int missing : {0, 1, 2, 3}) {
        SCOPED_TRACE(missing);
        platform::SimKeyboard local{distributed};
        if (missing == 0) local.removeFramework();
        if (missing == 1) local.removeMethod(Method::copyIDs);
        if (missing == 2) local.setKeyboardIDs(J::array());
        if (missing == 3) local.setKeyboardIDs(J::array({"one"}));
        KeyboardMonitor m(loop, &local, &distributed);
        m.start();
        m.setBacklight(0.5);
        m.refreshBacklight();
        local.setLevel(0.1f);
        advance(0.01);
        EXPECT_EQ(*m.backlight, std::nullopt);
        EXPECT_TRUE(local.writes().empty());
    }
}

}  // namespace
}  // namespace devices
