/*
 * Sends JSON requests to the control events of the simulated displays and keyboard, then checks
 * the resulting hardware state. Each parameterized case gets a fresh World, merges both devices'
 * control events into one list, picks the one the request names and calls its handler directly. A
 * case with an expectation checks the new state; a case without one must throw and leave the
 * starting values alone. A separate test follows the active displays as screens are set and
 * removed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimScreens.h"
#include "rt/VirtualLoop.h"

namespace platform {
namespace {

// Members are built top to bottom and destroyed in reverse, so loop, screens and distributed must
// stay above the objects constructed from them.
struct World {
    rt::VirtualLoop loop;
    SimScreens screens;
    SimDisplays displays{screens};
    SimDistributedNotifications distributed{loop};
    SimKeyboard keyboard{distributed};
};

struct KeyControlCase {
    const char* name;
    const char* request;
    // Null: the request is refused and changes nothing.
    std::function<void(World&)> expect;
};

class DeviceControlEvents : public testing::TestWithParam<KeyControlCase> {};

TEST_P(DeviceControlEvents, ChangeTheHardwareOrNothing) {
    const KeyControlCase& c = GetParam();
    World w;
    auto request = nlohmann::json::parse(c.request);
    auto events = w.displays.controlEvents();
    auto more = w.keyboard.controlEvents();
    std::move(more.begin(), more.end(), std::back_inserter(events));
    auto handler = std::find_if(events.begin(), events.end(), [&](const auto& e) {
        return e.name == request["event"].get<std::string>();
    });
    // Stops the test here when no device offers the named event, since the end iterator must not
    // be dereferenced below.
    ASSERT_NE(handler, events.end());
    // An empty std::function tests false, which is how the nullptr rows get here.
    if (!c.expect) {
        EXPECT_THROW(handler->handler(request), SimControl::BadRequest);
        // A fresh World starts at 0.5, 0.5 and the Turkish layout. All three are checked on every
        // refusal, so a request that touched the wrong device would show too.
        EXPECT_EQ(w.displays.level(), 0.5f);
        EXPECT_EQ(w.keyboard.level(), 0.5f);
        EXPECT_EQ(w.keyboard.currentInputSource()->id, "com.apple.keylayout.Turkish-QWERTY-PC");
        return;
    }
    EXPECT_NO_THROW(handler->handler(request));
    c.expect(w);
}

// One key press moves a level by 0.0625: up takes 0.5 to 0.5625, down takes it to 0.4375. These
// values are exact in a float, so plain equality is enough.
INSTANTIATE_TEST_SUITE_P(
    Sim, DeviceControlEvents,
    testing::Values(
        KeyControlCase{"brightness", R"({"event":"brightness","value":0.25})",
                    [](World& w) { EXPECT_EQ(w.displays.level(), 0.25f); }},
        KeyControlCase{"brightnessAboveOne", R"({"event":"brightness","value":1.5})", nullptr},
        KeyControlCase{"brightnessText", R"({"event":"brightness","value":"0.5"})", nullptr},
        KeyControlCase{"brightnessKeyUp", R"({"event":"brightnessKey","direction":"up"})",
                    [](World& w) { EXPECT_EQ(w.displays.level(), 0.5625f); }},
        KeyControlCase{"brightnessKeySideways", R"({"event":"brightnessKey","direction":"left"})",
                    nullptr},
        KeyControlCase{"backlight", R"({"event":"backlight","value":0})",
                    [](World& w) { EXPECT_EQ(w.keyboard.level(), 0.0f); }},
        KeyControlCase{"backlightMissing", R"({"event":"backlight"})", nullptr},
        KeyControlCase{"backlightKeyDown", R"({"event":"backlightKey","direction":"down"})",
                    [](World& w) { EXPECT_EQ(w.keyboard.level(), 0.4375f); }},
        KeyControlCase{"inputSource", R"({"event":"inputSource","id":"com.apple.keylayout.US"})",
                    [](World& w) {
                        EXPECT_EQ(w.keyboard.currentInputSource()->id, "com.apple.keylayout.US");
                    }},
        KeyControlCase{"inputSourceUnknown", R"({"event":"inputSource","id":"com.example.none"})",
                    nullptr},
        KeyControlCase{"inputSourceNumber", R"({"event":"inputSource","id":3})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimDisplays, ActiveDisplaysFollowTheScreens) {
    SimScreens screens;
    SimDisplays displays(screens);
    Screen internal = SimScreens::externalDisplay(1, {0, 0, 1512, 982});
    internal.builtIn = true;
    // The external display comes first, so the expected {2, 1} shows list order and not order by
    // id.
    screens.setScreens({SimScreens::externalDisplay(2, {0, 0, 100, 100}), internal});
    EXPECT_EQ(displays.activeDisplays(), (std::vector<DisplayID>{2, 1}));
    EXPECT_TRUE(displays.isBuiltin(1));
    EXPECT_FALSE(displays.isBuiltin(2));
    screens.removeScreen(1);  // the lid closes
    EXPECT_FALSE(displays.isBuiltin(1));
    EXPECT_FALSE(displays.brightnessFunctions().canChange(1));
}

}  // namespace
}  // namespace platform
