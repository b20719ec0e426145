/*
 * Tests the hub's network section on its own: the opt-in, the notices, the order of the rows, the
 * speed test's button and the detail line. The tests put a ledger, a current network and an access
 * state into the usage monitor with override(), then showSection() hosts the section and they look
 * for frames and text keys. The speed test is the exception, as it really starts and is followed
 * on the loop until it ends.
 */
#include "hub/HubNetworkSection.h"

#include <gtest/gtest.h>

#include <set>

#include "app/AppTestServices.h"
#include "app/Fmt.h"
#include "devices/IslandForms.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimWorkspace.h"
#include "support/Snapshots.h"
#include "ui/SceneTestSupport.h"

namespace hub {
namespace {

using devicestest::collectKeys;
using devicestest::textKey;
using watchers::NetworkUsageLedger;

class HubNetworkSectionTest : public testing::Test, public uitest::SceneFixture {
protected:
    void SetUp() override { services.useTurkish(); }

    bool showsText(const std::string& t) const {
        std::set<uint64_t> keys;
        collectKeys(scene->layout()->root(), keys);
        return keys.count(textKey(t)) > 0;
    }
    void snap(const std::string& name) {
        EXPECT_TRUE(testsupport::saveSnapshot(scene->image(), "hub", name));
    }
    // The section is hosted without the island around it, so the dark scheme and white text are
    // supplied here.
    static ui::View onIsland(const ui::View& v) {
        return v.colorScheme(ui::ColorScheme::dark).foregroundStyle(ui::Color::white);
    }

    // The order of the fields matters: usage and speed take their folder from services.home, and
    // usage also takes the network, the location and the workspace, so those have to be built
    // first.
    apptest::AppTestServices services;
    platform::SimWorkspace workspace;
    platform::SimNetwork network;
    platform::SimLocation location{loop};
    NetworkUsageMonitor usage{
        loop, {network, network, location, workspace}, services.home.path() / "support"};
    SpeedTest speed{loop, services.home.path() / "support"};

    void showSection(bool enabled) {
        // The lambda keeps its own copy of enabled because the scene can call it after this
        // function has returned. To change the switch, call showSection() again.
        host(
            [this, enabled] {
                return onIsland(HubNetworkSection{enabled, usage, &speed, [] {}, loop}
                                    .body()
                                    .padding(12)
                                    .frame(360, 260, ui::Alignment::top)
                                    .background(ui::Color::black));
            },
            {360, 260}, {.scale = 2});
    }
    // The networks are added neither by amount nor with the current one first: Ev has 1.5 GB in
    // total, the cable 85 MB and the iPhone 420 MB. They share one time, so recency cannot decide
    // their order.
    NetworkUsageLedger sample() {
        NetworkUsageLedger l;
        const auto now = loop.wallNow();
        l.add({1'200'000'000, 300'000'000}, {"wifi:Ev", "Ev", NetworkUsageLedger::Kind::wifi, now},
              now, usage.calendar());
        l.add({80'000'000, 5'000'000},
              {"ethernet", "Kablolu ağ", NetworkUsageLedger::Kind::ethernet, now}, now,
              usage.calendar());
        l.add({400'000'000, 20'000'000},
              {"wifi:iPhone", "iPhone", NetworkUsageLedger::Kind::hotspot, now}, now,
              usage.calendar());
        return l;
    }
};

TEST_F(HubNetworkSectionTest, OptInThenLocationNoticeThenRowsWithTheCurrentFirst) {
    showSection(false);
    EXPECT_TRUE(frame("speed-row") && frame("opt-in"));
    EXPECT_TRUE(showsText("Bu ağda henüz ölçülmedi"));
    EXPECT_FALSE(frame("location-notice"));
    snap("hub-data-opt-in.png");

    // An empty ledger with location denied: both notices are expected at once, as one does not
    // replace the other.
    usage.override({}, std::nullopt, NetworkUsageMonitor::Access::denied);
    showSection(true);
    EXPECT_TRUE(frame("location-notice") && frame("empty-notice"));

    usage.override(sample(), std::string("wifi:iPhone"), NetworkUsageMonitor::Access::granted);
    showSection(true);
    EXPECT_FALSE(frame("location-notice"));
    // Asserted, not just expected, because the lines below dereference these frames.
    ASSERT_TRUE(frame("network-wifi:iPhone") && frame("network-wifi:Ev") &&
                frame("network-ethernet"));
    // The iPhone used less than Ev (420 MB against 1.5 GB) and still stands above it, because it
    // is the current network.
    EXPECT_LT(frame("network-wifi:iPhone")->y, frame("network-wifi:Ev")->y);
    EXPECT_LT(frame("network-wifi:Ev")->y, frame("network-ethernet")->y);
    EXPECT_TRUE(showsText("Bağlı · Kişisel erişim noktası"));
    snap("hub-data-rows.png");
}

// The row's button starts a measurement: the row shows it running, and
// then (no tool on this machine) that it could not measure.
TEST_F(HubNetworkSectionTest, TheButtonMeasures) {
    showSection(false);
    const auto button = frame("speed-test");
    ASSERT_TRUE(button);
    scene->pointer().pressed(button->center());
    scene->pointer().released(button->center());
    // The state has to change during the click itself: the loop has not been run since the
    // release.
    EXPECT_EQ(speed.state->kind, SpeedTest::State::running);
    ASSERT_TRUE(loop.runUntil([&] { return speed.state->kind != SpeedTest::State::running; }));
    scene->renderNow();
    EXPECT_EQ(speed.state->kind, SpeedTest::State::failed);
    EXPECT_TRUE(showsText("Ölçülemedi; bağlantıyı kontrol et."));
}

// A network's name may hold bidirectional controls that make it read as
// another; the row shows each of them, as every other place does.
TEST_F(HubNetworkSectionTest, ANetworkNameShowsItsBidirectionalControls) {
    NetworkUsageLedger l;
    const auto now = loop.wallNow();
    l.add({1'000'000, 1'000}, {"wifi:x", "Cafe\u202EiFiW\u202C", NetworkUsageLedger::Kind::wifi, now},
          now, usage.calendar());
    usage.override(l, std::nullopt, NetworkUsageMonitor::Access::granted);
    showSection(true);
    ASSERT_TRUE(frame("network-wifi:x"));
    EXPECT_TRUE(showsText("Cafe<U+202E>iFiW<U+202C>"));
    // The raw name must be absent too, or a second text could still show it in its misleading
    // order.
    EXPECT_FALSE(showsText("Cafe\u202EiFiW\u202C"));
    snap("hub-data-bidi-name.png");
}

TEST_F(HubNetworkSectionTest, DetailTexts) {
    const auto now = loop.wallNow();
    NetworkUsageLedger::Row wifi{{"wifi:Ev", "Ev", NetworkUsageLedger::Kind::wifi, now}, {}, {}};
    NetworkUsageLedger::Row wired{
        {"ethernet", "Kablolu ağ", NetworkUsageLedger::Kind::ethernet, now}, {}, {}};
    // The result carries the id "ethernet", the same as the wired row's, so it belongs to that
    // row.
    const SpeedTest::Result result{now, std::string("ethernet"), 250e6, 40e6, std::nullopt};
    // A connected Wi-Fi network says just that, and its kind is named when it is not connected. A
    // wired one names its kind even while connected.
    EXPECT_EQ(HubNetworkSection::detail(wifi, true, std::nullopt), "Bağlı");
    EXPECT_EQ(HubNetworkSection::detail(wifi, false, std::nullopt), "Wi-Fi");
    EXPECT_EQ(HubNetworkSection::detail(wired, true, result),
              "Bağlı · Kablolu · ↓ " + app::Fmt::speed(250e6));
    // The language is switched between two calls, so detail() has to look its words up on every
    // call and not keep them.
    services.useEnglish();
    EXPECT_EQ(HubNetworkSection::detail(wired, true, std::nullopt), "Connected · Wired");
}

}  // namespace
}  // namespace hub
