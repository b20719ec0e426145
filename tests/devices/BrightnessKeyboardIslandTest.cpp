/*
 * Shows the brightness, keyboard backlight and input source islands in a simulated scene and
 * checks what they display, open and write. The fixture's monitors have no services behind them: a
 * test assigns a level or source, builds an activity from the monitor, hosts one of its forms and
 * looks for texts and symbols in the layout. After a change to a hosted view, settle() has to run
 * before looking again. Only the dragging test starts live monitors, over simulated hardware, to
 * follow a slider's value to the device.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "IslandForms.h"
#include "app/AppTestServices.h"
#include "devices/BrightnessIsland.h"
#include "devices/KeyboardIsland.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "support/TestEnv.h"

namespace devices {
namespace {

using devicestest::collectKeys;
using devicestest::symbolKey;
using devicestest::textKey;
using ::testing::ElementsAre;
using Call = platform::SimWorkspace::Call;
using Action = platform::SimWorkspace::Action;

class DeviceIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    island::SliderDragState sliders;
    // Null services keep the monitors from reading or writing a device, so their values are just
    // what a test assigns.
    BrightnessMonitor brightness{loop, nullptr};
    KeyboardMonitor keyboard{loop, nullptr, nullptr};

    // The expected texts depend on the language: Turkish labels, and the percent sign before the
    // number.
    void SetUp() override { services.useTurkish(); }

    // A set folds repeats, so it can tell that a text is on show but not how often.
    std::set<uint64_t> shownKeys() const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }

    // Checks presence only: a text or symbol beyond those named does not fail.
    void expectShows(std::initializer_list<const char*> texts,
                     std::initializer_list<const char*> symbols) {
        auto keys = shownKeys();
        for (const char* text : texts) EXPECT_TRUE(keys.contains(textKey(text))) << text;
        for (const char* symbol : symbols) EXPECT_TRUE(keys.contains(symbolKey(symbol))) << symbol;
    }

    static InputSource source(const char* id, const char* name, const char* label) {
        return {id, name, label, std::nullopt};
    }
};

TEST(DeviceSymbols, EverySymbolTheIslandsNameExists) {
    for (const char* name : {"sun.min.fill", "sun.max.fill", "light.min", "light.max", "keyboard"})
        EXPECT_TRUE(ui::symbolExists(name)) << name;
}

// The symbol follows the exact level and the text the rounded one, so 0.499 reads %50 but still
// has the low symbol, which ends just below 0.5. Halves round up: 0.125 is 12.5 and reads %13,
// while 0.124 reads %12. An unknown level takes the high symbol and a dash.
TEST(DeviceIslandValues, SymbolsAndPercentagesByLevel) {
    apptest::AppTestServices services;
    services.useTurkish();
    struct Row {
        std::optional<double> level;
        const char* sun;
        const char* light;
        const char* text;
    };
    for (const Row& row : {Row{std::nullopt, "sun.max.fill", "light.max", "—"},
                           Row{0.499, "sun.min.fill", "light.min", "%50"},
                           Row{0.5, "sun.max.fill", "light.max", "%50"},
                           Row{0.49, "sun.min.fill", "light.min", "%49"},
                           Row{0.125, "sun.min.fill", "light.min", "%13"},
                           Row{0.124, "sun.min.fill", "light.min", "%12"},
                           Row{0.426, "sun.min.fill", "light.min", "%43"},
                           Row{1.0, "sun.max.fill", "light.max", "%100"}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(BrightnessIsland::symbol(row.level), row.sun);
        EXPECT_EQ(KeyboardIsland::backlightSymbol(row.level), row.light);
        EXPECT_EQ(BrightnessIsland::valueText(row.level), row.text);
        EXPECT_EQ(KeyboardIsland::backlightText(row.level), row.text);
    }
}

TEST_F(DeviceIslandTest, ActivityFieldsAndTheirSettingsPanes) {
    struct Row {
        island::IslandActivity activity;
        const char* id;
        int priority;
        double height;
        const char* url;
    };
    for (Row& row : std::vector<Row>{
             {BrightnessIsland::activity(brightness, sliders, workspace), "brightness", 0, 34,
              "x-apple.systempreferences:com.apple.Displays-Settings.extension"},
             {KeyboardIsland::backlightActivity(keyboard, sliders, workspace), "keyboard-backlight",
              0, 34, "x-apple.systempreferences:com.apple.Keyboard-Settings.extension"},
             {KeyboardIsland::inputActivity(keyboard, workspace), "input-source", 50, 46,
              "x-apple.systempreferences:com.apple.Keyboard-Settings.extension"}}) {
        SCOPED_TRACE(row.id);
        // The rows share one workspace. Without this the second row would also find the first
        // row's call, and ElementsAre wants exactly one.
        workspace.clearCalls();
        EXPECT_EQ(row.activity.id, row.id);
        EXPECT_EQ(row.activity.priority, row.priority);
        EXPECT_EQ(row.activity.expandedHeight, row.height);
        EXPECT_EQ(row.activity.indicator, std::nullopt);
        EXPECT_TRUE(row.activity.showsLeadingWhenExpanded);
        EXPECT_FALSE(row.activity.bubbleOnLeading);
        row.activity.action();
        EXPECT_THAT(workspace.calls(), ElementsAre(Call{Action::openURL, {row.url}}));
    }
}

TEST_F(DeviceIslandTest, BrightnessViewsFollowTheLevel) {
    auto activity = BrightnessIsland::activity(brightness, sliders, workspace);
    host([&] { return devicestest::compact(activity); }, {320, 40});
    expectShows({"—"}, {"sun.max.fill"});
    // The view is hosted once and follows the monitor's value; settle() lets the change reach the
    // layout.
    brightness.brightness = 0.3;
    settle();
    expectShows({"%30"}, {"sun.min.fill"});

    host([&] { return activity.expanded.frame(300, 34); }, {300, 34});
    expectShows({"Ekran parlaklığı"}, {});
    EXPECT_TRUE(frame("brightness-alert"));
    brightness.brightness = std::nullopt;
    settle();
    EXPECT_FALSE(frame("brightness-alert"));
}

TEST_F(DeviceIslandTest, KeyboardViewsWithoutSourceOrBacklight) {
    auto input = KeyboardIsland::inputActivity(keyboard, workspace);
    host([&] { return devicestest::compact(input); }, {320, 40});
    expectShows({"—"}, {"keyboard"});
    host([&] { return input.expanded.frame(300, 46); }, {300, 46});
    expectShows({"—", "Klavye dili"}, {"keyboard"});

    auto light = KeyboardIsland::backlightActivity(keyboard, sliders, workspace);
    host([&] { return light.expanded.frame(300, 34); }, {300, 34});
    expectShows({"Klavye ışığı"}, {});
    // An unknown backlight has no slider. A level that turns up later adds one to the view already
    // hosted.
    EXPECT_FALSE(frame("keyboard-backlight"));
    keyboard.backlight = 0.4;
    settle();
    EXPECT_TRUE(frame("keyboard-backlight"));

    keyboard.inputSource = source("k.tr", "Türkçe Q", "TR");
    host([&] { return devicestest::compact(input); }, {320, 40});
    expectShows({"TR"}, {"keyboard"});
}

// Both files hold the same red square, and only the file name ending in Template makes one of them
// a mask drawn in a tint. That tint is light and has plenty of red as well, so red above 200 does
// not tell the two apart. Green does: it is below 60 only for the icon that keeps its colours.
TEST_F(DeviceIslandTest, InputSourceIconKeepsItsColoursUnlessItIsATemplate) {
    testsupport::TempHome home;
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const auto plain = (home.path() / "flag.png").string();
    const auto mask = (home.path() / "flagTemplate.png").string();
    ASSERT_TRUE(red.save(QString::fromStdString(plain)));
    ASSERT_TRUE(red.save(QString::fromStdString(mask)));
    auto input = KeyboardIsland::inputActivity(keyboard, workspace);
    for (const auto& [path, isRed] : {std::pair{plain, true}, std::pair{mask, false}}) {
        SCOPED_TRACE(path);
        keyboard.inputSource = KeyboardMonitor::inputSourceFrom({"k", "K", std::nullopt, path});
        host([&] { return input.leading.id("icon"); }, {16, 16}, {.scale = 2});
        QColor c = uitest::pixelAt(scene->image(), 8, 8);
        EXPECT_GT(c.red(), 200);
        EXPECT_EQ(c.green() < 60, isRed);
    }
}

TEST_F(DeviceIslandTest, DraggingTheSlidersWritesAndRaisesNoEvent) {
    // The simulators are declared before the monitors that point to them, so they are destroyed
    // after them.
    platform::SimScreens screens;
    platform::Screen builtIn = platform::SimScreens::externalDisplay(1, {0, 0, 1512, 982});
    builtIn.builtIn = true;
    screens.setScreens({builtIn});
    platform::SimDisplays displays(screens);
    platform::SimDistributedNotifications distributed(loop);
    platform::SimKeyboard keys(distributed);
    BrightnessMonitor liveBrightness(loop, &displays);
    KeyboardMonitor liveKeyboard(loop, &keys, &distributed);
    liveBrightness.start();
    liveKeyboard.start();
    // Counts change signals from both monitors. A drag writes to the device but must not look like
    // a change from outside, so this stays 0.
    int events = 0;
    rt::Subscriptions subs;
    subs += liveBrightness.changes.publisher().sink([&](rt::Unit) { ++events; });
    subs += liveKeyboard.backlightChanges.publisher().sink([&](rt::Unit) { ++events; });

    struct Row {
        island::IslandActivity activity;
        const char* slider;
        // A function, because the level has to be read after the drag and not when the table is
        // built.
        std::function<float()> written;
    };
    for (Row& row :
         std::vector<Row>{{BrightnessIsland::activity(liveBrightness, sliders, workspace),
                           "brightness-alert", [&] { return displays.level(); }},
                          {KeyboardIsland::backlightActivity(liveKeyboard, sliders, workspace),
                           "keyboard-backlight", [&] { return keys.level(); }}}) {
        SCOPED_TRACE(row.slider);
        host([&] { return row.activity.expanded.frame(300, 34); }, {300, 34});
        auto slider = frame(row.slider);
        ASSERT_TRUE(slider);
        // The track is taken as 280 points wide with 10 points on either side. The press lands 10
        // + 70 = 80 points from the slider's left edge and the release 10 + 210 = 220, which
        // stands for 0.75. Pressing at 0.25 first shows that the value written comes from the
        // move.
        scene->pointer().pressed({slider->x + 10 + 0.25 * 280, slider->midY()});
        scene->pointer().moved({slider->x + 10 + 0.75 * 280, slider->midY()});
        scene->pointer().released({slider->x + 10 + 0.75 * 280, slider->midY()});
        settle();
        EXPECT_FLOAT_EQ(row.written(), 0.75f);
    }
    EXPECT_EQ(events, 0);
}

// ---- Pictures to look at -----------------------------------------------------------

TEST_F(DeviceIslandTest, Snapshots) {
    // Nothing here compares pixels; a shot fails only if saveSnapshot does not report success.
    auto bright = BrightnessIsland::activity(brightness, sliders, workspace);
    auto light = KeyboardIsland::backlightActivity(keyboard, sliders, workspace);
    auto input = KeyboardIsland::inputActivity(keyboard, workspace);
    struct Shot {
        const char* file;
        const island::IslandActivity* activity;
        std::function<void()> state;
        int form;  // 0 compact, 1 expanded, 2 minimal
    };
    // Returns the change as a function, to be run just before its shot. The values b and k are
    // captured by copy, since the parameters are gone when that function runs.
    auto level = [&](std::optional<double> b, std::optional<double> k) {
        return [&, b, k] {
            brightness.brightness = b;
            keyboard.override(source("com.apple.keylayout.Turkish-QWERTY-PC", "Türkçe Q", "TR"), k,
                              false);
        };
    };
    for (const Shot& shot : std::vector<Shot>{
             {"brightness-compact.png", &bright, level(0.72, 0.3), 0},
             {"brightness-compact-low.png", &bright, level(0.2, 0.3), 0},
             {"brightness-minimal.png", &bright, level(0.72, 0.3), 2},
             {"brightness-expanded.png", &bright, level(0.72, 0.3), 1},
             {"brightness-expanded-unknown.png", &bright, level(std::nullopt, 0.3), 1},
             {"backlight-compact.png", &light, level(0.5, 0.426), 0},
             {"backlight-minimal.png", &light, level(0.5, 0.8), 2},
             {"backlight-expanded.png", &light, level(0.5, 0.426), 1},
             {"backlight-expanded-none.png", &light, level(0.5, std::nullopt), 1},
             {"input-source-compact.png", &input, level(0.5, 0.5), 0},
             {"input-source-minimal.png", &input, level(0.5, 0.5), 2},
             {"input-source-expanded.png", &input, level(0.5, 0.5), 1},
         }) {
        // Sets both monitors for each shot, before hosting, so that no picture depends on the one
        // before.
        shot.state();
        const auto& a = *shot.activity;
        // The height grows with the activity: brightness takes 32 + 34 + 48 = 114 points and the
        // input source 126, which scale 2 doubles in pixels.
        if (shot.form == 1)
            host([&] { return devicestest::expanded(a); }, {380, 32 + a.expandedHeight + 48},
                 {.scale = 2});
        else if (shot.form == 2)
            host([&] { return devicestest::minimal(a); }, {275, 40}, {.scale = 2});
        else
            host([&] { return devicestest::compact(a); }, {320, 40}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices", shot.file)) << shot.file;
    }
}

}  // namespace
}  // namespace devices
