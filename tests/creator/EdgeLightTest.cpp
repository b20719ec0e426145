/*
 * Checks that showing an EdgeLight raises the display brightness to full, and that the earlier
 * level comes back on hide, on destruction and when a new light finds a level left in the
 * settings. The light runs on simulated screens and displays and gets two callbacks, one giving
 * the screen and one making windows. Tests make showing fail by changing `screen` or
 * `refuseWindows`, which both callbacks read at call time.
 */
#include "creator/EdgeLight.h"

#include <gtest/gtest.h>

#include "creator/MirrorCamera.h"
#include "devices/BrightnessMonitor.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"

namespace creator {
namespace {

struct FakeWindow : EdgeLight::Window {
    int* alive;
    explicit FakeWindow(int* a) : alive(a) { ++*alive; }
    ~FakeWindow() override { --*alive; }
    // Calls done before returning, so the light has to cope with a fade that completes inside its
    // own call.
    void fadeOut(std::function<void()> done) override { done(); }
};

class EdgeLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Screen s = platform::SimScreens::externalDisplay(1, {0, 0, 1512, 982});
        s.builtIn = true;
        screens.setScreens({s});
        // Set before the monitor starts, so 0.4 is the level each test begins from.
        displays.setLevel(0.4f);
        brightness.start();
    }
    EdgeLight::WindowFactory windows() {
        return [this](rt::MainLoop&, const platform::Screen&) -> std::unique_ptr<EdgeLight::Window> {
            if (refuseWindows) return nullptr;
            return std::make_unique<FakeWindow>(&windowsAlive);
        };
    }
    std::unique_ptr<EdgeLight> make() {
        return std::make_unique<EdgeLight>(loop, brightness, defaults.standard(),
                                           [this] { return screen; }, windows());
    }
    // With no reading this gives -1, outside the range of real levels, so a comparison fails
    // instead of passing by chance.
    double level() const { return brightness.brightness->value_or(-1); }

    rt::VirtualLoop loop;
    platform::SimScreens screens;
    platform::SimDisplays displays{screens};
    devices::BrightnessMonitor brightness{loop, &displays};
    platform::SimDefaults defaults;
    std::optional<platform::Screen> screen = platform::Screen{};
    bool refuseWindows = false;
    int windowsAlive = 0;
};

TEST_F(EdgeLightTest, RaisesBrightnessWhileShownAndPutsItBack) {
    auto light = make();
    light->hide();  // nothing shown: nothing happens
    EXPECT_NEAR(level(), 0.4, 1e-6);
    ASSERT_TRUE(light->show());
    EXPECT_NEAR(level(), 1.0, 1e-6);
    EXPECT_TRUE(light->show());  // once only
    EXPECT_EQ(windowsAlive, 1);
    // The user's change meanwhile does not matter: the value at show returns.
    brightness.set(0.8);
    light->hide();
    EXPECT_NEAR(level(), 0.4, 1e-6);
    // Letting the window go may take another turn of the loop, so pending work runs before the
    // count is read.
    loop.runPending();
    EXPECT_EQ(windowsAlive, 0);
    EXPECT_FALSE(defaults.standard().contains(EdgeLight::restoreKey));
}

TEST_F(EdgeLightTest, BrightnessIsRestoredOnQuitAndAfterARunThatDidNotRestoreIt) {
    auto light = make();
    ASSERT_TRUE(light->show());
    light.reset();  // quitting with the light on
    EXPECT_NEAR(level(), 0.4, 1e-6);

    // A run that ended without its destructor leaves the value stored.
    defaults.standard().set(EdgeLight::restoreKey, platform::DefaultsValue(0.3));
    // Full brightness with 0.3 stored is the state such a run leaves; constructing the next light
    // must restore the level without any show or hide.
    brightness.set(1.0);
    auto next = make();
    EXPECT_NEAR(level(), 0.3, 1e-6);
    EXPECT_FALSE(defaults.standard().contains(EdgeLight::restoreKey));
}

TEST_F(EdgeLightTest, TheSwitchReadsOffWhenTheLightCouldNotShow) {
    platform::SimCapture capture{loop};
    platform::SimWorkspace workspace;
    MirrorCamera mirror(loop, capture, defaults.standard(), workspace);
    auto light = make();
    mirror.edgeLight = light.get();
    screen.reset();
    mirror.setEdgeLight(true);
    EXPECT_FALSE(*mirror.edgeLightOn);
    screen = platform::Screen{};
    // The second way to fail: there is a screen again, but the factory returns null.
    refuseWindows = true;
    mirror.setEdgeLight(true);
    EXPECT_FALSE(*mirror.edgeLightOn);
    EXPECT_NEAR(level(), 0.4, 1e-6);
    refuseWindows = false;
    mirror.setEdgeLight(true);
    EXPECT_TRUE(*mirror.edgeLightOn);
    mirror.stop();
    EXPECT_FALSE(*mirror.edgeLightOn);
    EXPECT_NEAR(level(), 0.4, 1e-6);
}

}  // namespace
}  // namespace creator
