/*
 * Checks how a battery reading turns into titles, detail lines, colours, glyph widths and island
 * pictures. The plain cases pass hand-built snapshots straight to static functions, so they need
 * no monitor or scene. The fixture cases write a reading into the monitor, build an activity from
 * it, host that in a scene and move virtual time forward. Text depends on the language chosen
 * through AppTestServices, so that choice has to come before any text is compared.
 */
#include "devices/BatteryIsland.h"

#include <gtest/gtest.h>

#include <set>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"
#include "ui/drawing/Shape.h"
#include "ui/drawing/Symbols.h"
#include "ui/drawing/Text.h"
#include "ui/stacks/Stack.h"

namespace devices {
namespace {

using BatteryEvent = BatteryIslandEvent;

// Sets hasBattery, so a bare BatterySnapshot{} can stand for a machine without a battery. The
// limit, the times and the fullyCharged flag keep their defaults; a test that needs one sets it
// afterwards.
BatterySnapshot battery(int64_t percent, bool onAC = false, bool charging = false) {
    BatterySnapshot s;
    s.hasBattery = true;
    s.percent = percent;
    s.onAC = onAC;
    s.isCharging = charging;
    return s;
}

// Works on its own copy, so it can wrap a battery() call inside a table row and leaves a snapshot
// passed to it unchanged.
BatterySnapshot withLimit(BatterySnapshot s, int64_t limit) {
    s.chargeLimit = limit;
    return s;
}

TEST(BatteryIslandTexts, Titles) {
    apptest::AppTestServices services;
    services.useTurkish();
    BatterySnapshot charged = battery(95, true);
    // At 95 % the percentage alone does not say full, so the "charged" row depends on this flag.
    // The "hundred" row covers the opposite case: 100 % without the flag.
    charged.fullyCharged = true;
    struct Row {
        const char* name;
        BatterySnapshot s;
        BatteryEvent event;
        const char* title;
    };
    // The status rows on the adapter compare the percentage with a limit of 80: 80 is at it, 83 is
    // sinking to it and 78 is on hold. For the onHold event 79 already counts as reached, and the
    // same 79 without a limit gives the plain waiting title.
    for (const Row& row : {
             Row{"noBattery", BatterySnapshot{}, BatteryEvent::status, "Pil gücü"},
             Row{"onBattery", battery(50), BatteryEvent::status, "Pil gücü"},
             Row{"charging", battery(50, true, true), BatteryEvent::status, "Şarj oluyor"},
             Row{"charged", charged, BatteryEvent::status, "Tamamen şarj oldu"},
             Row{"hundred", battery(100, true), BatteryEvent::status, "Tamamen şarj oldu"},
             Row{"atLimit", withLimit(battery(80, true), 80), BatteryEvent::status, "Şarj sınırında"},
             Row{"aboveLimit", withLimit(battery(83, true), 80), BatteryEvent::status,
                 "Şarj sınırına iniyor"},
             Row{"belowLimit", withLimit(battery(78, true), 80), BatteryEvent::status, "Şarj beklemede"},
             Row{"connectedCharging", battery(50, true, true), BatteryEvent::connected, "Şarj oluyor"},
             Row{"connectedNotCharging", battery(50, true), BatteryEvent::connected, "Prize takıldı"},
             Row{"disconnected", battery(50), BatteryEvent::disconnected, "Pil gücüne geçildi"},
             Row{"low", battery(20), BatteryEvent::low, "Pil azaldı"},
             Row{"full", battery(100, true), BatteryEvent::full, "Tamamen şarj oldu"},
             Row{"limitReached", withLimit(battery(79, true), 80), BatteryEvent::onHold,
                 "Şarj sınırına ulaşıldı"},
             Row{"onHold", battery(79, true), BatteryEvent::onHold, "Şarj beklemede"},
         }) {
        // The rows share one expectation, so a failure needs the row name to tell them apart.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BatteryIsland::title(row.s, row.event), row.title);
    }
}

TEST(BatteryIslandTexts, DetailsAndTrailing) {
    apptest::AppTestServices services;
    services.useTurkish();
    BatterySnapshot estimated = battery(40);
    estimated.minutesToEmpty = 95;
    estimated.timeIsEstimate = true;
    BatterySnapshot filling = battery(40, true, true);
    filling.minutesToFull = 50;
    // The expected text goes through the same formatter and lookup as the code, so the case checks
    // which sentence is chosen and not how 95 minutes are written. The suffix comes from
    // timeIsEstimate.
    EXPECT_EQ(BatteryIsland::detail(estimated),
              app::L("%@ kaldı", {app::Fmt::duration(95)}) + " (tahmini)");
    EXPECT_EQ(BatteryIsland::detail(filling), app::L("Dolmasına %@", {app::Fmt::duration(50)}));
    EXPECT_EQ(BatteryIsland::detail(battery(40, true, true)), "Dolma süresi hesaplanıyor");
    // On the adapter without charging, a limit is the better explanation and is named. The same 79
    // % without a limit falls back to the plugged-in text, and off the adapter to the
    // remaining-time text.
    EXPECT_EQ(BatteryIsland::detail(withLimit(battery(79, true), 80)),
              "Şarj sınırı " + app::Fmt::percent(80));
    EXPECT_EQ(BatteryIsland::detail(battery(79, true)), "Prize takılı, şarj olmuyor");
    EXPECT_EQ(BatteryIsland::detail(battery(79)), "Kalan süre hesaplanıyor");
    EXPECT_EQ(BatteryIsland::trailingText(BatterySnapshot{}), "—");
    EXPECT_EQ(BatteryIsland::trailingText(battery(57)), app::Fmt::percent(57));

    services.useEnglish();
    // The snapshot built while Turkish was active now reads in English, so the language is looked
    // up when the text is made and is not kept in the snapshot.
    EXPECT_EQ(BatteryIsland::detail(estimated), app::Fmt::duration(95) + " left (estimated)");
    EXPECT_EQ(ChargingExpanded::detail(withLimit(battery(79, true), 80)), "At charge limit");
}

// Fixes the order in which the conditions win. Low power mode is yellow even while charging, and
// the adapter is green even at 10 %. Off the adapter, 20 is the last red percentage and 21 is
// white again.
TEST(BatteryIslandTexts, StateColours) {
    BatterySnapshot lowPower = battery(50, true, true);
    lowPower.lowPowerMode = true;
    EXPECT_EQ(BatteryIsland::stateColor(lowPower), ui::Color::yellow);
    EXPECT_EQ(BatteryIsland::stateColor(battery(10, true)), ui::Color::green);
    EXPECT_EQ(BatteryIsland::stateColor(BatterySnapshot{}), ui::Color::white);
    EXPECT_EQ(BatteryIsland::stateColor(battery(20)), ui::Color::red);
    EXPECT_EQ(BatteryIsland::stateColor(battery(21)), ui::Color::white);
}

TEST(BatteryIslandTexts, GlyphBarAndCountingPercent) {
    // A low level still gets a visible stub: 1 % of 27 would be 0.27, so the floor of 0.23 × 13 =
    // 2.99 is used. The floor does not apply to an empty battery, which gets no bar, and half of
    // 27 is the plain 13.5.
    EXPECT_EQ(BatteryGlyph::barWidth(0.01, 27, 13), 0.23 * 13);
    EXPECT_EQ(BatteryGlyph::barWidth(0, 27, 13), 0);
    EXPECT_EQ(BatteryGlyph::barWidth(0.5, 27, 13), 13.5);
    apptest::AppTestServices services;
    services.useEnglish();
    // 72.5 rounds up to 73, and a value above 1 is shown as it is, not cut to 100 %.
    EXPECT_EQ(CountingPercent::text(0.725), "73%");
    EXPECT_EQ(CountingPercent::text(1.2), "120%");
}

class BatteryIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    // Built on the base fixture's loop, which exists before this member does. There is no power
    // source behind the monitor, so its reading is whatever a test assigns to snapshot.
    BatteryMonitor monitor{loop, nullptr};

    void SetUp() override { services.useTurkish(); }

    // Stands in for the collapsed island: the fixed gap of 185 leaves 120 of the 305 points for
    // both sides, paddings included. Its outer frame is 320 by 40, the size the callers pass to
    // host().
    static ui::View compact(const island::IslandActivity& a) {
        using namespace ui;
        return HStack({.spacing = 0},
                      {a.leading.padding(Edges::leading, 14).id("leading"), Spacer(185),
                       a.trailing.padding(Edges::trailing, 14).id("trailing")})
            .frame(305, 32)
            .background(Color::black, RoundedRectangle(10))
            .frame(320, 40);
    }
    // The panel height follows from the activity. With an expandedHeight of 50 the content takes
    // 12 + 22 + 10 + 50 + 16 = 110, the black panel is 120 and the outer frame 130. Top alignment
    // leaves the 10 spare points below the content. Callers pass host() the same outer size.
    static ui::View expanded(const island::IslandActivity& a) {
        using namespace ui;
        return VStack(
                   {.spacing = 10},
                   {HStack({.spacing = 0}, {a.leading, Spacer(), a.trailing}).frame({.height = 22}),
                    a.expanded.frame({.height = a.expandedHeight}).id("expanded")})
            .padding(EdgeInsets{12, 22, 16, 22})
            // As the island view sets it for every activity.
            .colorScheme(ColorScheme::dark)
            .foregroundStyle(Color::white)
            .frame(360, 32 + a.expandedHeight + 38, Alignment::top)
            .background(Color::black, RoundedRectangle(24))
            .frame(380, 32 + a.expandedHeight + 48);
    }
};

TEST_F(BatteryIslandTest, ActivityFields) {
    monitor.snapshot = battery(72, true, true);
    for (BatteryEvent event : {BatteryEvent::status, BatteryEvent::connected, BatteryEvent::disconnected, BatteryEvent::low,
                        BatteryEvent::full, BatteryEvent::onHold}) {
        auto a = BatteryIsland::activity(event, monitor, workspace);
        EXPECT_EQ(a.id, "battery-" + BatteryIsland::name(event));
        // The connected form alone is taller, which is why its pictures below use 56 where the
        // others have 50.
        EXPECT_EQ(a.expandedHeight, event == BatteryEvent::connected ? 56 : 50);
        EXPECT_TRUE(a.showsLeadingWhenExpanded);
        EXPECT_FALSE(a.bubbleOnLeading);
    }
    EXPECT_EQ(BatteryIsland::name(BatteryEvent::onHold), "onHold");
    BatteryIsland::activity(BatteryEvent::low, monitor, workspace).action();
    // Seven activities have been built by now and one action run. A count of 1 therefore also
    // shows that building an activity does not touch the workspace.
    EXPECT_EQ(workspace.calls().size(), 1u);
}

TEST_F(BatteryIslandTest, TheChargeFillPlaysOnceAfterAQuarterSecond) {
    auto fill = ChargeFill::make(loop, 0, 0.72);
    fill->play();
    // The fill waits 0.25 s: at 0.2 s the level has not moved, and at 0.3 s it already holds the
    // full target. The stored level jumps in one step.
    loop.advance(rt::seconds(0.2));
    EXPECT_EQ(*fill->level, 0);
    loop.advance(rt::seconds(0.1));
    EXPECT_DOUBLE_EQ(*fill->level, 0.72);
    EXPECT_FALSE(fill->armed());
    // Moves the level away from the target so that a second run would show. The fill was used up
    // by the first play(), so 0.1 stays.
    fill->level = 0.1;
    fill->play();
    loop.advance(rt::seconds(1));
    EXPECT_EQ(*fill->level, 0.1);

    // A fixed fill has nothing to play; the level given here is the level it keeps.
    auto fixed = ChargeFill::fixed(loop, 0.47);
    fixed->play();
    loop.advance(rt::seconds(2));
    EXPECT_EQ(*fixed->level, 0.47);
}

TEST_F(BatteryIslandTest, Snapshots) {
    BatterySnapshot discharging = battery(64);
    discharging.minutesToEmpty = 95;
    discharging.timeIsEstimate = true;
    discharging.temperature = 31.4;
    BatterySnapshot charging = battery(72, true, true);
    charging.minutesToFull = 48;
    BatterySnapshot lowPower = battery(15);
    lowPower.lowPowerMode = true;
    struct Shot {
        const char* file;
        BatterySnapshot s;
        BatteryEvent event;
        bool expandedForm;
    };
    for (const Shot& shot : {
             Shot{"battery-compact-discharging.png", discharging, BatteryEvent::status, false},
             Shot{"battery-compact-charging.png", charging, BatteryEvent::status, false},
             Shot{"battery-compact-low.png", battery(9), BatteryEvent::low, false},
             Shot{"battery-compact-lowpower.png", lowPower, BatteryEvent::status, false},
             Shot{"battery-compact-none.png", BatterySnapshot{}, BatteryEvent::status, false},
             Shot{"battery-status.png", discharging, BatteryEvent::status, true},
             Shot{"battery-disconnected.png", discharging, BatteryEvent::disconnected, true},
             Shot{"battery-low.png", battery(10), BatteryEvent::low, true},
             Shot{"battery-full.png", battery(100, true), BatteryEvent::full, true},
             Shot{"battery-onhold.png", withLimit(battery(79, true), 80), BatteryEvent::onHold, true},
         }) {
        monitor.snapshot = shot.s;
        auto a = BatteryIsland::activity(shot.event, monitor, workspace);
        // The canvas has to match the outer frame of the chosen form, so the expanded size is
        // computed from the activity while the compact one is constant.
        if (shot.expandedForm)
            host([a] { return expanded(a); }, {380, 32 + a.expandedHeight + 48}, {.scale = 2});
        else
            host([a] { return compact(a); }, {320, 40}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices", shot.file)) << shot.file;
    }

    // The charging animation: frames while the bar fills from 0 to 72 %.
    monitor.snapshot = charging;
    auto a = BatteryIsland::activity(BatteryEvent::connected, monitor, workspace);
    host([a] { return expanded(a); }, {380, 32 + 56 + 48}, {.scale = 2});
    // The times rise because the scene's clock moves forward between pictures. The first frame
    // falls before the fill's quarter-second delay is over, and the milliseconds in the file name
    // keep the frames apart.
    for (double t : {0.0, 0.5, 0.8, 1.2, 2.0}) {
        at(t);
        EXPECT_TRUE(testsupport::saveSnapshot(
            scene->image(), "devices", "charging-" + std::to_string(int(t * 1000)) + "ms.png"));
    }
    // Plugged in at the limit, not charging: white, no bolt.
    monitor.snapshot = withLimit(battery(79, true), 80);
    // The fixed fill puts the bar at 79 % from the start, so the picture can be taken without
    // moving time on.
    auto held = BatteryIsland::activity(BatteryEvent::connected, monitor, workspace,
                                        ChargeFill::fixed(loop, 0.79));
    host([held] { return expanded(held); }, {380, 32 + 56 + 48}, {.scale = 2});
    EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices", "charging-at-limit.png"));
}

}  // namespace
}  // namespace devices
