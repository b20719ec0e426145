// The brightness, keyboard backlight and input-source activities' road
// through the controller.
#include <algorithm>

#include "IslandControllerFixture.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"

namespace islandtest {
namespace {

class IslandDevicesTest : public IslandControllerTest {
protected:
    // One virtual millisecond is enough for a key press or screen change to work its way into the
    // model, so tests call this before they read it.
    void tick() { loop.advance(std::chrono::milliseconds(1)); }

    std::optional<std::string> alertID() {
        if (!model().alert->has_value()) return std::nullopt;
        return model().alert->value().id;
    }

    bool ongoing(const std::string& id) {
        const auto& list = *model().ongoing;
        return std::any_of(list.begin(), list.end(),
                           [&](const island::IslandActivity& a) { return a.id == id; });
    }
};

// Both rows share one fixture, so each builds its own controller and drops it at the end. A row
// checks three things in turn: the key raises the alert, a key pressed straight after the island's
// own write does not, and neither does one pressed with the setting off.
TEST_F(IslandDevicesTest, BrightnessAndBacklightKeysShowTheirAlertsUnlessSwitchedOff) {
    struct Row {
        const char* id;
        std::function<void()> press;
        std::function<void()> ownWrite;
        std::function<void(app::StatusStyle&, bool)> setting;
    };
    for (const Row& row : std::vector<Row>{
             {"brightness", [&] { displays.press(platform::SimDisplays::Key::brightnessUp); },
              [&] { controller->brightness().set(0.2); },
              [](app::StatusStyle&s, bool on) { s.islandBrightness = on; }},
             {"keyboard-backlight",
              [&] { keyboard.press(platform::SimKeyboard::Key::backlightUp); },
              [&] { controller->keyboard().setBacklight(0.2); },
              [](app::StatusStyle&s, bool on) { s.islandKeyboardBacklight = on; }}}) {
        SCOPED_TRACE(row.id);
        setStyle([](app::StatusStyle& s) { s.islandDuration = 2; });
        make();
        row.press();
        tick();
        EXPECT_EQ(alertID(), row.id);
        advance(2.1);
        EXPECT_EQ(alertID(), std::nullopt);

        // The island's own slider writes quietly.
        row.ownWrite();
        row.press();
        tick();
        EXPECT_EQ(alertID(), std::nullopt);

        // Moves away from the own write, so that the next missing alert is down to the setting.
        advance(1);
        setStyle([&](app::StatusStyle& s) { row.setting(s, false); });
        row.press();
        tick();
        EXPECT_EQ(alertID(), std::nullopt);
        setStyle([&](app::StatusStyle& s) { row.setting(s, true); });
        // make() would build the new controller before the assignment destroys the old one, so the
        // old one goes first.
        controller.reset();
    }
}

// The second switch restarts the countdown: 1.7 s after it the activity still shows, though 2.7 s
// have passed since the first, and at 1.9 s it is gone.
TEST_F(IslandDevicesTest, InputSourceShowsUntil1_8SecondsAfterTheLastSwitch) {
    make();
    keyboard.select("com.apple.keylayout.US");
    tick();
    EXPECT_TRUE(ongoing("input-source"));
    EXPECT_EQ(model().ongoing->front().priority, 50);
    advance(1);
    keyboard.select("com.apple.keylayout.British");
    tick();
    advance(1.7);
    EXPECT_TRUE(ongoing("input-source"));
    advance(0.2);
    EXPECT_FALSE(ongoing("input-source"));

    setStyle([](app::StatusStyle& s) { s.islandInputSource = false; });
    keyboard.select("com.apple.keylayout.US");
    tick();
    EXPECT_FALSE(ongoing("input-source"));
}

TEST_F(IslandDevicesTest, TheBuiltInDisplayIsBoundWhenTheLidOpens) {
    // Only an external display is connected, so there is no built-in one to start the brightness
    // monitor with.
    screens.setScreens({externalScreen(2, {0, 0, 1920, 1080})});
    make();
    EXPECT_FALSE(controller->brightness().started());
    screens.setScreens({notchedScreen(), externalScreen(2, {1512, 0, 1920, 1080})});
    tick();
    EXPECT_TRUE(controller->brightness().started());
    displays.press(platform::SimDisplays::Key::brightnessDown);
    tick();
    EXPECT_EQ(alertID(), "brightness");
}

}  // namespace
}  // namespace islandtest
