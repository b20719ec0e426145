// The simulated Mac agrees with itself: what one event says, the rest of the
// machine shows.
#include "entry/SimulatedMac.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "devices/BatteryReader.h"
#include "focus/FocusMonitor.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimPower.h"
#include "rt/Files.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/TestEnv.h"

namespace {

class SimulatedMacTest : public ::testing::Test {
protected:
    SimulatedMacTest() {
        testsupport::guiApp();
        testsupport::installServicesOnce();
        mac.emplace(loop, false);
        mac->addControlEvents(control);
    }
    nlohmann::json send(const nlohmann::json& request) {
        return nlohmann::json::parse(control.handle(request.dump()));
    }

    rt::VirtualLoop loop;
    platform::SimControl control{loop};
    std::optional<entry::SimulatedMac> mac;
};

TEST_F(SimulatedMacTest, AnApplicationIsFrontmostFromTheStartSoAWindowCanCoverTheScreen) {
    const auto front = mac->workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, "com.apple.finder");
    EXPECT_EQ(send({{"event", "fullscreen"}, {"on", true}})["ok"], true);
    EXPECT_EQ(send({{"event", "fullscreen"}, {"on", false}})["ok"], true);
}

TEST_F(SimulatedMacTest, APlayerThatAnnouncesATrackRuns) {
    EXPECT_TRUE(mac->workspace().runningApplications("com.apple.Music").empty());
    ASSERT_EQ(send({{"event", "player"}, {"title", "Song"}, {"artist", "Band"}})["ok"], true);
    const auto running = mac->workspace().runningApplications("com.apple.Music");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().localizedName, "Music");
    // Announcing again starts no second one.
    send({{"event", "player"}, {"state", "paused"}, {"title", "Song"}});
    EXPECT_EQ(mac->workspace().runningApplications("com.apple.Music").size(), 1u);
}

TEST_F(SimulatedMacTest, AKnownApplicationsNotificationComesFromItsNamedApplication) {
    send({{"event", "notification"}, {"app", "com.apple.MobileSMS"}, {"title", "Ayşe"},
          {"body", "Geliyor musun?"}, {"banner", false}});
    const auto running = mac->workspace().runningApplications("com.apple.MobileSMS");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().localizedName, "Messages");
    ASSERT_TRUE(running.front().bundlePath);
    EXPECT_EQ(running.front().bundlePath->filename(), "Messages.app");
}

TEST_F(SimulatedMacTest, AnotherApplicationRecordsFromTheMicrophone) {
    using platform::fourCC;
    auto& audio = mac->audio();
    const auto microphone = audio.deviceNamed("MacBook Pro Microphone");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(send({{"event", "microphone"}, {"app", "com.apple.FaceTime"}})["ok"], true);
    EXPECT_EQ(audio.uint32(*microphone, {fourCC("gone")}), 1u);
    const auto processes = audio.uint32List(platform::kAudioSystemObject, {fourCC("prs#")});
    ASSERT_TRUE(processes && processes->size() == 1);
    const auto facetime = mac->workspace().runningApplications("com.apple.FaceTime");
    ASSERT_EQ(facetime.size(), 1u);
    EXPECT_EQ(audio.uint32(processes->front(), {fourCC("ppid")}), uint32_t(facetime.front().pid));
    EXPECT_EQ(audio.uint32(processes->front(), {fourCC("piri")}), 1u);

    send({{"event", "microphone"}, {"app", "com.apple.FaceTime"}, {"on", false}});
    EXPECT_EQ(audio.uint32(*microphone, {fourCC("gone")}), 0u);
    EXPECT_EQ(send({{"event", "microphone"}, {"app", ""}})["ok"], false);
}

TEST_F(SimulatedMacTest, TheFocusFilesAreThereFromTheStartWithNoFocusOn) {
    // (so the first switch is a change of files the Focus monitor already watches)
    const auto folder = focus::FocusMonitor::folderIn(app::services().folders->home());
    const auto assertions =
        nlohmann::json::parse(rt::readFile(folder / "Assertions.json").value_or(""), nullptr, false);
    ASSERT_TRUE(assertions.is_object());
    EXPECT_TRUE(assertions["data"][0]["storeAssertionRecords"].empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "ModeConfigurations.json"));
    send({{"event", "focus"}, {"mode", "com.apple.focus.work"}});
    const auto on =
        nlohmann::json::parse(rt::readFile(folder / "Assertions.json").value_or(""), nullptr, false);
    EXPECT_EQ(on["data"][0]["storeAssertionRecords"].size(), 1u);
}

TEST_F(SimulatedMacTest, AScreenshotNamedWithoutAnExtensionGetsItsTypes) {
    const auto shot = send({{"event", "screenshot"}, {"name", "Shot 1"}});
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    EXPECT_EQ(std::filesystem::path(shot["file"].get<std::string>()).filename(), "Shot 1.png");
    const auto movie = send({{"event", "screenshot"}, {"name", "Clip"}, {"recording", true}});
    EXPECT_EQ(std::filesystem::path(movie["file"].get<std::string>()).filename(), "Clip.mov");
}

TEST_F(SimulatedMacTest, WiFiNamesAreRevealedOnlyWithTheLocationPermission) {
    auto& network = mac->network();
    EXPECT_FALSE(network.wifiNetworkName("en0"));
    mac->location().setAuthorization(platform::LocationAuthorization::authorizedAlways);
    loop.runPending();
    EXPECT_EQ(network.wifiNetworkName("en0"), "Ev");
    mac->location().setAuthorization(platform::LocationAuthorization::denied);
    loop.runPending();
    EXPECT_FALSE(network.wifiNetworkName("en0"));
}

// The Mac is the model chosen at the start, and the one the screens event
// makes it later: a desktop has no battery (it runs from the mains) and its
// speakers carry its name.
TEST(SimulatedMacModel, TheBatteryAndTheSpeakersFollowTheModel) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    testsupport::ScopedEnv chosen("VELKA_SIM_MODEL", "Mac14,13");
    rt::VirtualLoop loop;
    platform::SimControl control{loop};
    entry::SimulatedMac mac(loop, false);
    mac.addControlEvents(control);
    struct Case {
        const char* model;
        bool battery;
        const char* speakers;
    };
    for (const Case& c : {Case{"", false, "Mac Studio Speakers"}, Case{"Mac14,9", true, "MacBook Pro Speakers"},
                          Case{"Mac14,13", false, "Mac Studio Speakers"}}) {
        if (*c.model) {
            const auto reply = nlohmann::json::parse(
                control.handle(nlohmann::json{{"event", "screens"}, {"model", c.model}}.dump()));
            ASSERT_EQ(reply["ok"], true) << reply.dump();
        }
        const auto battery = devices::BatteryReader::read(mac.power());
        EXPECT_EQ(battery.hasBattery, c.battery) << c.model;
        if (c.battery) {
            EXPECT_EQ(battery.percent, 80) << c.model;
        }
        EXPECT_EQ(mac.audio().deviceNamed(c.speakers), mac.audio().defaultOutput()) << c.model;
    }
}

}  // namespace
