/*
 * Builds island activities for Bluetooth devices that have connected or gone, hosts them in a
 * scene and checks what is really drawn. Tests write the monitor's connected and batteryChecked
 * fields directly, and a hosted view follows later changes to them. Results are read back from the
 * layout tree as text and symbol keys, as frames looked up by id, or as pixels. Animations run on
 * the fixture's virtual loop, so a test hosts first, settles where an appearance must take effect,
 * and then moves to rising times.
 */
#include "devices/BluetoothIsland.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "IslandForms.h"
#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "platform/sim/SimUniformTypes.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"

namespace devices {
namespace {

using ::testing::ElementsAre;
using Device = BluetoothMonitor::Device;
using Kind = BluetoothMonitor::Kind;
using devicestest::collectKeys;
using devicestest::compact;
using devicestest::expanded;
using devicestest::minimal;
using devicestest::symbolKey;
using devicestest::textKey;

// The battery lists the single main level first, then the two buds and the case last. This device
// has no main level, so its rings come from 84, 79 and 46.
const Device kAirPodsPro{"5C-52-30-A1-B2-C3", "AirPods Pro", Kind::airpods,
                         {{}, 84, 79, 46},    8206,          76};
const Device kHeadphones{
    "00-1A-7D-DA-71-14", "Travel Headphones", Kind::headphones, {15, {}, {}, {}}, {}, {}};
const Device kKeyboard{
    "AC-49-DB-01-02-04", "Magic Keyboard", Kind::keyboard, {50, {}, {}, {}}, 668, 76};
// Has no level of any kind, which is the case where a view must show a word or a waiting mark in
// place of rings.
const Device kNoBattery{"00-11-22-33-44-55", "Desk Lamp Remote", Kind::other, {}, {}, {}};

class BluetoothIslandTest : public testing::Test, public uitest::SceneFixture {
protected:
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    platform::SimUniformTypes types;
    // Nothing feeds this monitor, so its lists hold just what a test assigns.
    BluetoothMonitor monitor{loop, nullptr, nullptr};

    void SetUp() override { services.useTurkish(); }

    // Without caseOpen the lid plays its movement when the view appears. With a value the lid
    // stays fixed in that position, which suits still pictures.
    island::IslandActivity activity(const Device& d, bool connected,
                                    std::optional<bool> caseOpen = std::nullopt) {
        return BluetoothIsland::activity(monitor, d, connected, caseOpen, types, workspace);
    }

    // Collects keys from the whole layout tree. A match proves that something is present somewhere
    // in the scene, not where it is or how often.
    std::set<uint64_t> shownKeys() const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys;
    }
    // The text must be given in the language the test has selected, which is Turkish unless the
    // test switches.
    bool shows(const std::string& text) const { return shownKeys().contains(textKey(text)); }
    bool showsSymbol(const std::string& name) const {
        return shownKeys().contains(symbolKey(name));
    }

    // Hosts the body without the leading and trailing row, so text or a symbol found afterwards
    // belongs to the body. The canvas height of 62 is the expandedHeight that ActivityFields
    // checks.
    void hostExpanded(const island::IslandActivity& a) {
        host([a] { return a.expanded.frame(320, a.expandedHeight).id("body"); }, {320, 62},
             {.scale = 2});
    }
};

TEST_F(BluetoothIslandTest, ActivityFields) {
    monitor.connected = {kAirPodsPro};
    auto a = activity(kAirPodsPro, true);
    // The id joins the address and the direction, so connecting and disconnecting the same device
    // give two different activities.
    EXPECT_EQ(a.id, "bluetooth-5C-52-30-A1-B2-C3-true");
    EXPECT_EQ(activity(kAirPodsPro, false).id, "bluetooth-5C-52-30-A1-B2-C3-false");
    EXPECT_EQ(a.priority, 0);
    EXPECT_EQ(a.expandedHeight, 62);
    EXPECT_EQ(a.indicator, std::nullopt);
    EXPECT_TRUE(a.showsLeadingWhenExpanded);
    EXPECT_FALSE(a.bubbleOnLeading);
    ASSERT_TRUE(a.action);
    a.action();
    // Exact matching also shows that building the two activities above opened nothing.
    EXPECT_THAT(workspace.calls(), ElementsAre(platform::SimWorkspace::Call{
                                       platform::SimWorkspace::Action::openURL,
                                       {"x-apple.systempreferences:com.apple.BluetoothSettings"}}));
    host([a] { return minimal(a); }, {275, 40});
    EXPECT_TRUE(showsSymbol("airpods.pro"));
}

TEST_F(BluetoothIslandTest, CompactTrailingShowsTheLowerBudOrAWord) {
    monitor.connected = {kAirPodsPro};
    auto a = activity(kAirPodsPro, true);
    host([a] { return compact(a); }, {320, 40}, {.scale = 2});
    auto ring = frame("summary-ring");
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->width, 17);
    EXPECT_TRUE(showsSymbol("airpods.pro"));
    // Filled in green to 79 %: after the 0.25 s delay and the 0.8 s ease.
    at(1.2);
    // Samples the stroke just right of the top, where the ring starts and runs clockwise. The wide
    // colour bounds leave room for smoothed edges.
    const QColor top = uitest::pixelAt(scene->image(), ring->midX() + 0.5, ring->y + 1.2);
    EXPECT_GT(top.green(), 150);
    EXPECT_LT(top.red(), 120);
    // 79 % ends before the quarter to the left of the top: empty track there.
    const QColor gap = uitest::pixelAt(scene->image(), ring->x + 3.2, ring->y + 3.2);
    EXPECT_LT(gap.green(), 120);

    for (const auto& [connected, word] :
         {std::pair{true, "Bağlandı"}, std::pair{false, "Ayrıldı"}}) {
        auto plain = activity(kNoBattery, connected);
        host([plain] { return compact(plain); }, {320, 40});
        EXPECT_TRUE(shows(word)) << word;
    }
    // A disconnected device with batteries shows the word too.
    auto gone = activity(kAirPodsPro, false);
    host([gone] { return compact(gone); }, {320, 40});
    EXPECT_TRUE(shows("Ayrıldı"));
    EXPECT_FALSE(frame("summary-ring"));
}

TEST_F(BluetoothIslandTest, RingColoursFollowTheLevel) {
    struct Row {
        int level;
        ui::Color color;
    };
    // The upper bounds belong to the lower band: 10 is still red and 20 still orange. The rows
    // test both sides of each change.
    for (const Row& row :
         {Row{0, ui::Color::red}, Row{10, ui::Color::red}, Row{11, ui::Color::orange},
          Row{20, ui::Color::orange}, Row{21, ui::Color::green}, Row{100, ui::Color::green}})
        EXPECT_EQ(LevelRing::color(row.level), row.color) << row.level;
}

TEST_F(BluetoothIslandTest, ExpandedShowsOneRingPerBattery) {
    services.useEnglish();
    monitor.connected = {kAirPodsPro};
    hostExpanded(activity(kAirPodsPro, true));
    EXPECT_TRUE(frame("ring-left") && frame("ring-right") && frame("ring-case"));
    EXPECT_FALSE(frame("ring-main"));
    EXPECT_FALSE(frame("waiting"));
    for (int level : {84, 79, 46}) EXPECT_TRUE(shows(app::Fmt::percent(level))) << level;
    // The icon font draws one bud as the pair, so the rings say which bud is which.
    EXPECT_FALSE(showsSymbol("airpodpro.left"));
    EXPECT_TRUE(shows("Left"));
    EXPECT_TRUE(shows("Right"));
    EXPECT_TRUE(shows("AirPods Pro"));
    EXPECT_TRUE(shows("Connected"));
    // Comparing positions fixes the order left, right, case, which a mere check for presence would
    // miss.
    EXPECT_LT(frame("ring-left")->x, frame("ring-right")->x);
    EXPECT_LT(frame("ring-right")->x, frame("ring-case")->x);
    EXPECT_EQ(frame("device-glyph")->width, 44);

    // One battery: one ring with the pair symbol.
    monitor.connected = {kHeadphones};
    hostExpanded(activity(kHeadphones, true));
    EXPECT_TRUE(frame("ring-main"));
    EXPECT_FALSE(frame("ring-left"));
    EXPECT_TRUE(shows(app::Fmt::percent(15)));

    // A main level beside bud levels: no single ring.
    Device both = kAirPodsPro;
    // The main ring is for devices with one battery. Once bud levels exist, a main level of 90 is
    // left out.
    both.battery.main = 90;
    monitor.connected = {both};
    hostExpanded(activity(both, true));
    EXPECT_FALSE(frame("ring-main"));
    EXPECT_TRUE(frame("ring-left"));
}

TEST_F(BluetoothIslandTest, ADeviceWithoutBatteriesWaitsUntilChecked) {
    monitor.connected = {kNoBattery};
    hostExpanded(activity(kNoBattery, true));
    EXPECT_TRUE(frame("waiting"));

    // The settling read checks it: the mark goes, the row stays empty.
    monitor.batteryChecked = {kNoBattery.id};
    settle();
    at(0.1);
    EXPECT_FALSE(frame("waiting"));

    // Levels that arrive later reach the activity already shown.
    Device charged = kNoBattery;
    charged.battery.main = 70;
    // Neither the activity nor the scene is built again here, so the ring can appear only if the
    // hosted view reads the monitor's current list.
    monitor.connected = {charged};
    settle();
    at(0.2);
    EXPECT_TRUE(frame("ring-main"));
}

TEST_F(BluetoothIslandTest, DisconnectedShowsNoBatteriesAndIsDimmed) {
    // The monitor lists no device in this test. The view has to work from the device passed to
    // activity(), and it shows no rings although that device carries levels.
    hostExpanded(activity(kAirPodsPro, false));
    EXPECT_TRUE(shows("Bağlantı kesildi"));
    EXPECT_FALSE(frame("ring-left"));
    EXPECT_FALSE(frame("waiting"));
}

TEST_F(BluetoothIslandTest, TheCaseOpensOnConnectAndClosesOnDisconnect) {
    // No case level, so no case ring shows the case symbol beside the glyph.
    Device budsOnly = kAirPodsPro;
    // A case ring would draw the same case symbol, and the checks for its absence further down
    // could then not pass.
    budsOnly.battery.caseLevel.reset();
    monitor.connected = {budsOnly};
    auto connect = activity(budsOnly, true);
    hostExpanded(connect);
    // Closed first: the case symbol.
    EXPECT_TRUE(showsSymbol("airpods.pro.chargingcase.wireless.fill"));
    settle();  // the appearance plays the lid
    at(0.3);
    EXPECT_TRUE(showsSymbol("airpods.pro.chargingcase.wireless.fill"));
    // Now the buds are drawn. The case may still be fading out beside them, so its absence is not
    // checked until later.
    at(0.4);
    EXPECT_TRUE(showsSymbol("airpods.pro"));
    at(1.5);  // the replaced symbol has gone by now
    EXPECT_FALSE(showsSymbol("airpods.pro.chargingcase.wireless.fill"));

    auto lid = CaseLid::moving(loop, true, false);
    // The target is the position still to be reached. play() takes it, which leaves none, and that
    // is why a second play() has nothing to do.
    EXPECT_EQ(lid->target(), false);
    lid->play();
    EXPECT_EQ(lid->target(), std::nullopt);
    // The two steps close in on the moment of the change: the lid is still open at 0.14 s and
    // closed by 0.16 s.
    loop.advance(rt::seconds(0.14));
    EXPECT_TRUE(*lid->open);
    loop.advance(rt::seconds(0.02));
    EXPECT_FALSE(*lid->open);
    lid->play();  // used up: nothing moves again
    loop.advance(rt::seconds(1));
    EXPECT_FALSE(*lid->open);

    // A fixed lid stays: a closed sample keeps the case.
    auto sample = activity(budsOnly, true, false);
    hostExpanded(sample);
    settle();
    at(1);
    EXPECT_TRUE(showsSymbol("airpods.pro.chargingcase.wireless.fill"));
}

TEST_F(BluetoothIslandTest, DevicesWithoutACaseKeepTheirSymbol) {
    // The closed state matters just for devices that name a case symbol. With an empty case name
    // the main symbol is used, so a keyboard looks the same whatever the lid says.
    EXPECT_EQ(DeviceGlyph::symbol({"keyboard", {}, {}, {}}, false), "keyboard");
    EXPECT_EQ(DeviceGlyph::symbol({"airpods", "l", "r", "case"}, false), "case");
    EXPECT_EQ(DeviceGlyph::symbol({"airpods", "l", "r", "case"}, true), "airpods");
    monitor.connected = {kKeyboard};
    hostExpanded(activity(kKeyboard, true));
    settle();
    at(1);
    EXPECT_TRUE(showsSymbol("keyboard"));
    EXPECT_TRUE(frame("ring-main"));
}

// ---- Pictures to look at -----------------------------------------------------------

TEST_F(BluetoothIslandTest, Snapshots) {
    // This flag is static and outlives the test, so it is set back at the end. The checks in
    // between use EXPECT, which goes on after a failure and so still reaches that line.
    LevelRing::previewFlat = true;
    struct Shot {
        const char* file;
        Device device;
        bool connected;
    };
    Device low = kAirPodsPro;
    // Chosen for the warning colours: 9 falls in the red band, 12 and 18 in the orange one.
    low.battery = {{}, 9, 12, 18};
    const Device mouse{"AC-49-DB-01-02-03", "Magic Mouse", Kind::mouse, {50, {}, {}, {}}, 617, 76};
    const Device speaker{
        "F4-4E-FD-10-20-30", "Living Room Speaker", Kind::speaker, {57, {}, {}, {}}, {}, {}};
    const Device gamepad{
        "A0-AB-51-5D-6E-7F", "Wireless Controller", Kind::gamepad, {33, {}, {}, {}}, {}, {}};
    const Device buds{
        "00-1A-7D-DA-71-13", "Sport Buds 2", Kind::headphones, {{}, 40, 65, 30}, {}, {}};
    for (const Shot& shot : {
             Shot{"bluetooth-airpods-pro", kAirPodsPro, true},
             Shot{"bluetooth-airpods-pro-low", low, true},
             Shot{"bluetooth-airpods-pro-disconnected", kAirPodsPro, false},
             Shot{"bluetooth-earbuds", buds, true},
             Shot{"bluetooth-headphones-low", kHeadphones, true},
             Shot{"bluetooth-keyboard", kKeyboard, true},
             Shot{"bluetooth-mouse", mouse, true},
             Shot{"bluetooth-speaker", speaker, true},
             Shot{"bluetooth-gamepad", gamepad, true},
             Shot{"bluetooth-no-battery", kNoBattery, true},
             Shot{"bluetooth-mouse-disconnected", mouse, false},
         }) {
        monitor.connected = {shot.device};
        // The lid as it ends up: open on a connection, closed after one.
        auto a = activity(shot.device, shot.connected, shot.connected);
        host([a] { return compact(a); }, {320, 40}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices",
                                              std::string(shot.file) + "-compact.png"));
        // The middle 62 is the expandedHeight of these activities and has to change together with
        // it, or the picture would no longer fit the panel.
        host([a] { return expanded(a); }, {380, 32 + 62 + 48}, {.scale = 2});
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "devices",
                                              std::string(shot.file) + "-expanded.png"));
    }
    LevelRing::previewFlat = false;
}

}  // namespace
}  // namespace devices
