// The quick sliders drive the display, keyboard-backlight and volume
// services through their monitors; absent levels leave their slot out and
// the blocked backlight shows its notice.
#include "quicksettings/QuickSliders.h"

#include <gtest/gtest.h>

#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeMonitor.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimScreens.h"
#include "support/LogTail.h"
#include "ui/SceneTestSupport.h"

namespace quicksettings {
namespace {

// Starts the three monitors on simulated hardware, hosts the strip in a scene and presses on it by
// slot name. The base classes are built before the members, so the loop they bring exists when the
// services and monitors receive it.
class QuickSlidersTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        testsupport::installServicesOnce();
        platform::Screen screen = platform::SimScreens::externalDisplay(1, {0, 0, 1512, 982});
        screen.builtIn = true;
        screens.setScreens({screen});
        // Starts in the middle, so the press at 0.9 causes a change that can be told from the
        // starting level.
        displays.setLevel(0.5f);
        audio.setDefaultOutput(audio.addDevice(platform::SimAudio::Preset::builtInSpeakers));
        brightness.start();
        keyboard.start();
        volume.start();
        // Lets the monitors' first readings arrive before a test overrides them or shows the
        // strip.
        loop.runPending();
    }
    void show() {
        // The content is built anew from the monitors each time the scene calls this function, so
        // it shows their present values.
        host([this] { return QuickSliders{brightness, keyboard, volume, drag}.body(); }, {330, 22},
             {.scale = 2});
        settle();
    }
    // A press and release at `fraction` of the slot's slider.
    void press(const char* slot, double fraction) {
        const auto row = frame(slot);
        ASSERT_TRUE(row) << slot;
        // The glyph takes 18 + 6 on the left.
        const double x0 = row->x + 24, x = x0 + (row->maxX() - x0) * fraction;
        // The glyph's space is left out of the fraction: in a row from 0 to 100 the slider starts
        // at 24, and 0.5 lands at 24 + 76 × 0.5 = 62.
        scene->pointer().pressed({x, row->midY()});
        scene->pointer().released({x, row->midY()});
        settle();
    }

    platform::SimScreens screens;
    platform::SimDisplays displays{screens};
    platform::SimDistributedNotifications distributed{loop};
    platform::SimKeyboard keys{distributed};
    platform::SimAudio audio{loop};
    devices::BrightnessMonitor brightness{loop, &displays};
    devices::KeyboardMonitor keyboard{loop, &keys, &distributed};
    devices::VolumeMonitor volume{loop, &audio};
    island::SliderDragState drag;
};

TEST_F(QuickSlidersTest, EachSliderWritesItsService) {
    show();
    ASSERT_TRUE(frame("quick-brightness") && frame("quick-backlight") && frame("quick-volume"));
    // The limits are looser than the press, 0.75 for 0.9, so the test checks the direction and
    // rough place without depending on the slider's exact geometry.
    press("quick-brightness", 0.9);
    EXPECT_GT(displays.level(), 0.75f);
    press("quick-backlight", 0.1);
    EXPECT_LT(keys.level(), 0.3f);
    press("quick-volume", 0.8);
    ASSERT_TRUE(volume.output->volume);
    EXPECT_GT(*volume.output->volume, 0.6f);
    // The glyph mutes and unmutes.
    const auto glyph = frame("quick-volume-icon");
    ASSERT_TRUE(glyph);
    scene->pointer().pressed({glyph->midX(), glyph->midY()});
    scene->pointer().released({glyph->midX(), glyph->midY()});
    settle();
    EXPECT_TRUE(volume.output->muted);
}

TEST_F(QuickSlidersTest, UnknownLevelsTakeNoRoomAndTheBlockedNoticeTriesAgain) {
    // Set after the monitors have started and before the strip is shown, so these values replace
    // what they read.
    brightness.brightness = std::nullopt;
    keyboard.backlight = std::nullopt;
    keyboard.backlightBlocked = true;
    show();
    EXPECT_FALSE(frame("quick-brightness"));
    EXPECT_TRUE(frame("quick-backlight-blocked"));
    const auto notice = frame("quick-backlight-blocked");
    scene->pointer().pressed({notice->midX(), notice->midY()});
    scene->pointer().released({notice->midX(), notice->midY()});
    settle();
    // Draws once more, so that the frames looked up below belong to the state after the press.
    scene->renderNow();
    EXPECT_FALSE(*keyboard.backlightBlocked);
    EXPECT_FALSE(frame("quick-backlight-blocked"));
    // The strip read the backlight when it appeared: its slider is back.
    EXPECT_TRUE(frame("quick-backlight"));
    EXPECT_FALSE(frame("quick-brightness"));
}

// One half itself already belongs to the brighter glyph; 0.49 is still the dim one.
TEST(QuickSliderGlyphs, SwitchAtOneHalf) {
    EXPECT_STREQ(QuickSliders::brightnessSymbol(0.49), "sun.min.fill");
    EXPECT_STREQ(QuickSliders::brightnessSymbol(0.5), "sun.max.fill");
    EXPECT_STREQ(QuickSliders::backlightSymbol(0.49), "light.min");
    EXPECT_STREQ(QuickSliders::backlightSymbol(0.5), "light.max");
}

}  // namespace
}  // namespace quicksettings
