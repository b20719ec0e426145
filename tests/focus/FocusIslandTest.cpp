/*
 * Builds the island activities for a Focus that goes on or off and for the hover form, and checks
 * them both as data and as drawn. Views are hosted in the scene of the base fixture; their texts
 * and symbols are then looked up as keys in the layout, and colours in the rendered image. The
 * actions are called directly and leave their trace in the simulated workspace. The last test
 * saves pictures of the forms.
 */
#include "focus/FocusIsland.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/FocusForms.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"

namespace focus {
namespace {

using devicestest::collectKeys;
using devicestest::symbolKey;
using devicestest::textKey;

class FocusIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override {
        services.useTurkish();
        devices::BatterySnapshot s;
        s.hasBattery = true;
        s.percent = 64;
        s.minutesToEmpty = 95;
        battery.snapshot = s;
    }
    // Hosting replaces the view in the scene, and the view stays there after the call: a later
    // frame() or pointer event refers to whatever was hosted last.
    std::set<uint64_t> keysOf(const ui::View& view, ui::Size size) {
        host([view] { return view; }, size);
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }

    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    devices::BatteryMonitor battery{loop, nullptr};
    FocusMonitor::Mode work{"com.apple.focus.work", "İş", "briefcase.fill", ui::Color::teal,
                            "Work"};
};

TEST_F(FocusIslandTest, OnAndOffActivities) {
    const auto on = FocusIsland::activity(work, true, workspace);
    const auto off = FocusIsland::activity(work, false, workspace);
    EXPECT_EQ(on.id, "focus-com.apple.focus.work-true");
    EXPECT_EQ(off.id, "focus-com.apple.focus.work-false");
    EXPECT_EQ(on.expandedHeight, 52);
    EXPECT_EQ(on.priority, 0);
    EXPECT_TRUE(keysOf(on.trailing, {80, 20}).count(textKey("Açık")));
    EXPECT_TRUE(keysOf(off.trailing, {80, 20}).count(textKey("Kapalı")));
    EXPECT_TRUE(keysOf(off.expanded, {320, 52}).count(textKey("Odak kapandı")));

    // Off: the compact parts are white at 55 %, not the mode's colour.
    host([off] { return focustest::compact(off); }, {320, 40}, {.scale = 1});
    // The frame is in points and the loops below use it as pixel indices, which agrees only
    // because the view was hosted at scale 1. White at 55 % over black gives about 140 in all
    // three channels, so green minus red is 0 and stays under the margin of 40; a teal pixel has
    // far more green than red.
    const auto trailing = *frame("trailing");
    bool teal = false;
    const QImage& image = scene->image();
    for (int x = int(trailing.x); x < int(trailing.x + trailing.width); ++x)
        for (int y = int(trailing.y); y < int(trailing.y + trailing.height); ++y) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 80 && c.green() > c.red() + 40) teal = true;
        }
    EXPECT_FALSE(teal);

    // Reading call 0 also shows that building and drawing the activities had not called the
    // workspace.
    on.action();
    EXPECT_EQ(workspace.calls().at(0).arguments[0],
              "x-apple.systempreferences:com.apple.Focus-Settings.extension");
}

TEST_F(FocusIslandTest, HoverActivityShowsTheRowAboveTheBatteryAndOpensBatterySettings) {
    int turnedOff = 0;
    const auto hover = FocusIsland::hoverActivity(work, battery, workspace, [&] { ++turnedOff; });
    EXPECT_EQ(hover.id, "focus-hover-com.apple.focus.work");
    EXPECT_EQ(hover.expandedHeight, 102);
    const auto keys = keysOf(hover.expanded.frame(336, 102), {336, 102});
    EXPECT_TRUE(keys.count(textKey("Kapat")));
    EXPECT_TRUE(keys.count(textKey("Pil gücü")));
    EXPECT_TRUE(keys.count(symbolKey("briefcase.fill")));

    // "Kapat" only turns the Focus off; a tap on the island opens the Battery settings.
    const auto button = frame("focus-turn-off");
    // Found in the scene that keysOf() hosted above, so that call has to come first. Press and
    // release at the same point make the click, and settle() lets it take effect before the
    // counter is read.
    ASSERT_TRUE(button);
    scene->pointer().pressed({button->midX(), button->midY()});
    scene->pointer().released({button->midX(), button->midY()});
    settle();
    EXPECT_EQ(turnedOff, 1);
    EXPECT_TRUE(workspace.calls().empty());
    // The counter staying at 1 shows that the island's own action does not turn the Focus off as
    // well.
    hover.action();
    EXPECT_EQ(workspace.calls().at(0).arguments[0],
              "x-apple.systempreferences:com.apple.Battery-Settings.extension");
    EXPECT_EQ(turnedOff, 1);
}

TEST_F(FocusIslandTest, Snapshots) {
    FocusMonitor::Mode sleep{"com.apple.sleep.sleep-mode", "Uyku", "bed.double.fill",
                             ui::Color::teal, std::nullopt};
    FocusMonitor::Mode longName{"user.mode.1", "Çok uzun adlı bir odak modu, tek satıra sığmayan",
                                "moon.fill", ui::Color::indigo, std::nullopt};
    struct Shot {
        const char* file;
        island::IslandActivity activity;
        bool expandedForm;
    };
    const Shot shots[] = {
        {"focus-compact-on.png", FocusIsland::activity(work, true, workspace), false},
        {"focus-compact-off.png", FocusIsland::activity(work, false, workspace), false},
        {"focus-on.png", FocusIsland::activity(sleep, true, workspace), true},
        {"focus-off.png", FocusIsland::activity(sleep, false, workspace), true},
        {"focus-long-name.png", FocusIsland::activity(longName, true, workspace), true},
        {"focus-hover.png", FocusIsland::hoverActivity(work, battery, workspace, [] {}), true},
    };
    for (const auto& shot : shots) {
        const auto a = shot.activity;
        // An expanded form gets the size of the whole island: for a content height of 52 that is
        // 185 + 248 = 433 by 32 + 52 + 6 = 90 points, and for the hover form with 102 it is 433 by
        // 140. Scale 2 doubles both in pixels.
        if (shot.expandedForm)
            host([a] { return focustest::expanded(a); },
                 {focustest::kExpandedWidth, focustest::expandedHeight(a)}, {.scale = 2});
        else
            host([a] { return focustest::compact(a); }, {320, 40}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "focus", shot.file)) << shot.file;
    }
}

}  // namespace
}  // namespace focus
