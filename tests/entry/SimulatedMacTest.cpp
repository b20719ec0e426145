// The simulated Mac agrees with itself: what one event says, the rest of the
// machine shows.
#include "entry/SimulatedMac.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <set>

#include "devices/BatteryReader.h"
#include "focus/FocusMonitor.h"
#include "platform/Pasteboard.h"
#include "platform/sim/SimAudio.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimNetworkQuality.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimShortcuts.h"
#include "platform/sim/SimSoftwareUpdate.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "rt/Files.h"
#include "platform/sim/SimControl.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimMediaFramework.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "watchers/WeatherMonitor.h"
#include "support/TestEnv.h"

namespace {

// Tests act on the simulated Mac through control requests, then look at its services directly.
// Time is the virtual loop's: posted work and timers run only when a test runs or advances the
// loop.
class SimulatedMacTest : public ::testing::Test {
protected:
    // The GUI application and the shared services are set up before the Mac is built. That order
    // is why `mac` is an optional filled in here and not a plain member, which would be
    // constructed before this body runs.
    SimulatedMacTest() {
        testsupport::guiApp();
        testsupport::installServicesOnce();
        mac.emplace(loop, false);
        mac->addControlEvents(control);
    }
    // The request goes through its text form and the reply is parsed back, so the tests cover the
    // same JSON a client would exchange.
    nlohmann::json send(const nlohmann::json& request) {
        return nlohmann::json::parse(control.handle(request.dump()));
    }

    // Members are destroyed in reverse order, so the loop, which the other two are built on, goes
    // last.
    rt::VirtualLoop loop;
    platform::SimControl control{loop};
    std::optional<entry::SimulatedMac> mac;
};

// No event comes before this: the frontmost application is there as soon as the Mac is built, and
// fullscreen is accepted in both directions without launching one.
TEST_F(SimulatedMacTest, AnApplicationIsFrontmostFromTheStartSoAWindowCanCoverTheScreen) {
    const auto front = mac->workspace().frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, "com.apple.finder");
    EXPECT_EQ(send({{"event", "fullscreen"}, {"on", true}})["ok"], true);
    EXPECT_EQ(send({{"event", "fullscreen"}, {"on", false}})["ok"], true);
}

// The player is not running until its first announcement. That event has to launch it, and a later
// one, even with another state, has to find the same process again.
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

// The event carries only a bundle identifier; the display name and the bundle path have to come
// from what the simulated Mac knows about it, here com.apple.MobileSMS becoming Messages.
TEST_F(SimulatedMacTest, AKnownApplicationsNotificationComesFromItsNamedApplication) {
    send({{"event", "notification"}, {"app", "com.apple.MobileSMS"}, {"title", "Ayşe"},
          {"body", "Geliyor musun?"}, {"banner", false}});
    const auto running = mac->workspace().runningApplications("com.apple.MobileSMS");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().localizedName, "Messages");
    ASSERT_TRUE(running.front().bundlePath);
    EXPECT_EQ(running.front().bundlePath->filename(), "Messages.app");
}

// One event must show in three places: the device is in use, the audio system lists one recording
// process, and that process has the pid the workspace gives for FaceTime.
TEST_F(SimulatedMacTest, AnotherApplicationRecordsFromTheMicrophone) {
    using platform::fourCC;
    auto& audio = mac->audio();
    const auto microphone = audio.deviceNamed("MacBook Pro Microphone");
    ASSERT_TRUE(microphone);
    EXPECT_EQ(send({{"event", "microphone"}, {"app", "com.apple.FaceTime"}})["ok"], true);
    EXPECT_EQ(audio.uint32(*microphone, {fourCC("gone")}), 1u);
    // The list is checked for exactly one entry before front() is used below, since front() on an
    // empty vector is undefined.
    const auto processes = audio.uint32List(platform::kAudioSystemObject, {fourCC("prs#")});
    ASSERT_TRUE(processes && processes->size() == 1);
    const auto facetime = mac->workspace().runningApplications("com.apple.FaceTime");
    ASSERT_EQ(facetime.size(), 1u);
    EXPECT_EQ(audio.uint32(processes->front(), {fourCC("ppid")}), uint32_t(facetime.front().pid));
    EXPECT_EQ(audio.uint32(processes->front(), {fourCC("piri")}), 1u);

    // Switching off must release the device too, so the value goes from 1 back to 0.
    send({{"event", "microphone"}, {"app", "com.apple.FaceTime"}, {"on", false}});
    EXPECT_EQ(audio.uint32(*microphone, {fourCC("gone")}), 0u);
    // An empty identifier names no application to record, so the request is refused.
    EXPECT_EQ(send({{"event", "microphone"}, {"app", ""}})["ok"], false);
}

TEST_F(SimulatedMacTest, TheFocusFilesAreThereFromTheStartWithNoFocusOn) {
    // (so the first switch is a change of files the Focus monitor already watches)
    const auto folder = focus::FocusMonitor::folderIn(app::services().folders->home());
    // With exceptions off, bad or missing text parses to a discarded value. A missing file
    // therefore fails the is_object check below instead of throwing.
    const auto assertions =
        nlohmann::json::parse(rt::readFile(folder / "Assertions.json").value_or(""), nullptr, false);
    ASSERT_TRUE(assertions.is_object());
    EXPECT_TRUE(assertions["data"][0]["storeAssertionRecords"].empty());
    EXPECT_TRUE(std::filesystem::exists(folder / "ModeConfigurations.json"));
    // Switching a focus on adds one record to the same file: the list goes from empty to a size of
    // 1.
    send({{"event", "focus"}, {"mode", "com.apple.focus.work"}});
    const auto on =
        nlohmann::json::parse(rt::readFile(folder / "Assertions.json").value_or(""), nullptr, false);
    EXPECT_EQ(on["data"][0]["storeAssertionRecords"].size(), 1u);
}

// The type follows the kind of capture: a still image gets .png and a recording gets .mov. The
// space in "Shot 1" has to survive into the file name.
TEST_F(SimulatedMacTest, AScreenshotNamedWithoutAnExtensionGetsItsTypes) {
    const auto shot = send({{"event", "screenshot"}, {"name", "Shot 1"}});
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    EXPECT_EQ(std::filesystem::path(shot["file"].get<std::string>()).filename(), "Shot 1.png");
    const auto movie = send({{"event", "screenshot"}, {"name", "Clip"}, {"recording", true}});
    EXPECT_EQ(std::filesystem::path(movie["file"].get<std::string>()).filename(), "Clip.mov");
}

// The name is hidden, shown and hidden again, so the permission is proved to count at each reading
// and not just the first time.
TEST_F(SimulatedMacTest, WiFiNamesAreRevealedOnlyWithTheLocationPermission) {
    auto& network = mac->network();
    EXPECT_FALSE(network.wifiNetworkName("en0"));
    mac->location().setAuthorization(platform::LocationAuthorization::authorizedAlways);
    // Work posted by the permission change runs here, before the name is read.
    loop.runPending();
    EXPECT_EQ(network.wifiNetworkName("en0"), "Ev");
    mac->location().setAuthorization(platform::LocationAuthorization::denied);
    loop.runPending();
    EXPECT_FALSE(network.wifiNetworkName("en0"));
}

// The weather asks where the Mac is: the simulated Mac's user allows it, as
// a Mac's user does, so the tile never waits on a question nobody answers.
// A question left open (the control event's null answer) ends as
// "unavailable" after a while, not as "loading" for good.
TEST_F(SimulatedMacTest, TheLocationQuestionIsAnsweredAndOneLeftOpenEndsTheWait) {
    auto weatherOn = [&] {
        auto monitor = std::make_unique<watchers::WeatherMonitor>(
            loop, mac->location(),
            [](const watchers::WeatherMonitor::Request&, watchers::WeatherMonitor::Completion) {
                return std::function<void()>([] {});
            },
            "https://forecast.test", "VelkaNotch/1.0");
        monitor->start("");
        loop.runPending();
        return monitor;
    };
    {
        // This monitor lives in its own block, so it is gone before the permission is set back to
        // undecided for the second one.
        const auto weather = weatherOn();
        EXPECT_EQ(mac->location().authorizationStatus(),
                  platform::LocationAuthorization::authorizedAlways);
        EXPECT_EQ(weather->access.value(), platform::LocationAccess::granted);
    }
    // The null answer leaves the next question open, so the monitor started below asks and hears
    // nothing.
    ASSERT_EQ(send({{"event", "locationAccess"}, {"status", "notDetermined"}, {"answer", nullptr}})["ok"],
              true);
    loop.runPending();
    const auto weather = weatherOn();
    EXPECT_EQ(weather->access.value(), platform::LocationAccess::unknown);
    EXPECT_FALSE(weather->unavailable.value());
    // The whole patience passes in virtual time, without a real wait. Just before it `unavailable`
    // is still false, so the change can be put down to this step.
    loop.advance(watchers::WeatherMonitor::questionPatience);
    EXPECT_TRUE(weather->unavailable.value());
    // Answered at last: the monitor goes on.
    ASSERT_EQ(send({{"event", "locationAccess"}, {"status", "authorizedAlways"}})["ok"], true);
    loop.runPending();
    EXPECT_EQ(weather->access.value(), platform::LocationAccess::granted);
}

// Every control event refuses a request with one bad field, and a refused
// request changes nothing, whatever valid fields came with it.
TEST_F(SimulatedMacTest, ARefusedRequestChangesNothing) {
    auto state = [&] {
        nlohmann::json s;
        auto& update = mac->softwareUpdate().result;
        s["update"] = {int(update.kind), update.update.version, update.message};
        auto& capture = mac->simCapture();
        s["capture"] = {int(capture.authorization(platform::CaptureMedia::video)),
                        int(capture.authorization(platform::CaptureMedia::audio)),
                        capture.cameras().size(), capture.microphones().size()};
        s["location"] = {int(mac->location().authorizationStatus()),
                         mac->location().promptAnswer ? int(*mac->location().promptAnswer) : -1};
        s["levels"] = {mac->displays().level(), mac->keyboard().level(),
                       mac->power().lowPowerModeEnabled()};
        s["bluetooth"] = mac->bluetooth().connected().size();
        s["network"] = mac->network().path().interfaces.size();
        s["wifi"] = {mac->wifi().powerOn(), mac->wifi().currentSSID().value_or("")};
        s["appearance"] = {mac->systemControls().dark, mac->systemControls().nightShift.value_or(false)};
        s["awake"] = mac->powerAssertions().refuse.value_or("");
        s["quality"] = mac->networkQuality().answer().download;
        s["shortcuts"] = mac->shortcuts().names();
        s["screens"] = mac->screens().screens().size();
        s["apps"] = mac->workspace().runningApplications().size();
        s["pasteboard"] = mac->pasteboard().changeCount();
        s["nowPlaying"] = mac->mediaFramework().item() ? mac->mediaFramework().item()->title : "";
        return s;
    };
    using Json = nlohmann::json;
    // The event name is kept apart from the fields, because the test adds it to each request and
    // also uses it to tick off coverage.
    struct Row {
        const char* event;
        Json fields;
    };
    // Many rows pair valid fields with a bad one. In the first, a width of 800 comes with the
    // removal of screen 99: if the width were applied before the removal is checked, the snapshot
    // would differ. Others step just past a limit, such as 101 percent.
    const Row rows[] = {
        {"screens", {{"width", 800}, {"remove", 99}}},
        {"fullscreen", {{"on", true}, {"display", 99}}},
        {"distributed", {{"name", "x"}, {"object", 5}}},
        {"pointer", {{"x", 1}, {"y", 2}, {"local", "yes"}}},
        {"click", {{"x", 1}, {"y", 2}, {"button", "middle"}}},
        {"drag", {{"x", 1}, {"y", 1}, {"toX", 5}, {"toY", 5}, {"steps", 0}}},
        {"scroll", {{"x", 1}, {"y", 1}, {"dy", 3}, {"phase", "sideways"}}},
        {"volume", {{"value", 2}}},
        {"mute", {{"on", "yes"}}},
        {"volumeKey", {{"direction", "left"}}},
        {"outputDevice", {{"kind", "gramophone"}}},
        {"headphones", {{"plugged", "yes"}}},
        {"systemAudio", {{"signal", "tone"}, {"frequency", -1}}},
        {"charger", {{"plugged", 1}}},
        {"batteryLevel", {{"percent", 101}}},
        {"lowPowerMode", {{"on", "yes"}}},
        {"brightness", {{"value", -0.5}}},
        {"brightnessKey", {{"direction", "sideways"}}},
        {"backlight", {{"value", 1.5}}},
        {"backlightKey", {{"direction", "sideways"}}},
        {"inputSource", {{"id", "com.example.none"}}},
        {"accessibility", {{"trusted", "yes"}}},
        {"banner", {{"app", "Mail"}, {"title", 5}}},
        {"banner.faults", {{"reply", true}, {"send", "yes"}}},
        {"calendarEvent", {{"title", "x"}, {"status", "maybe"}}},
        {"calendarRemove", {{"id", "none"}}},
        {"calendarAccess", {{"status", "denied"}, {"answer", "yes"}}},
        {"locationAccess", {{"status", "denied"}, {"answer", "notDetermined"}}},
        {"notification", {{"app", "com.apple.Mail"}, {"banner", "yes"}}},
        {"scriptApp", {{"app", "com.apple.Music"}, {"volume", 40}, {"state", "flying"}}},
        {"networkQuality", {{"download", 5e6}, {"failure", "sometimes"}}},
        {"shortcuts", {{"names", {"A"}}, {"installed", "yes"}}},
        {"bluetoothConnect", {{"device", "mouse"}, {"case", 101}}},
        {"bluetoothDisconnect", {{"name", "nobody"}}},
        {"microphoneMode", {{"bundleID", "com.x"}, {"mode", 1}, {"active", "yes"}}},
        {"download", {{"name", "a.zip"}, {"action", "start"}, {"total", -1}}},
        {"camera", {{"on", true}, {"name", 5}}},
        {"captureDevice", {{"action", "add"}, {"kind", "camera"}, {"builtIn", "yes"}}},
        {"captureAccess", {{"media", "camera"}, {"status", "denied"}, {"answer", "yes"}}},
        {"microphoneSound", {{"file", 5}}},
        {"microphoneLevel", {{"amplitude", 2}}},
        {"network", {{"wifi", "Cafe"}, {"sent", -5}}},
        {"airDrop", {{"available", "yes"}}},
        {"wifi", {{"on", false}, {"join", 5}}},
        {"wifiNetworks", {{"networks", Json::array({{{"ssid", "A"}}, {{"rssi", 5}}})}}},
        {"wifiFaults", {{"scan", true}, {"keychain", "x"}}},
        {"bluetoothPower", {{"on", false}, {"connectError", "x"}}},
        {"bluetoothPaired", {{"name", "Old"}, {"address", ""}}},
        {"appearance", {{"dark", true}, {"nightShift", "x"}}},
        {"microphoneInput", {{"muted", true}, {"volume", 2}}},
        {"keepAwake", {{"refuse", 5}}},
        {"screenshot", {{"name", "a/b"}}},
        {"microphone", {{"on", true}, {"app", ""}}},
        {"update", {{"result", "found"}, {"version", "9.9"}, {"report", "bogus"}}},
        {"hotKey", {{"keyCode", 9}, {"modifiers", {"hyper"}}}},
        {"copy", {{"files", Json::array({"/a", 5})}}},
        {"dragFiles", {{"files", Json::array({5})}}},
        {"focus", {{"mode", 5}}},
        {"player", {{"state", "playing"}, {"title", "x"}, {"position", -1}}},
        {"song", {{"title", "x"}, {"seconds", 100}}},
        {"nowPlaying", {{"title", "x"}, {"duration", -5}}},
    };
    // Events without a field to get wrong.
    const std::set<std::string> fieldless = {"help", "lock", "unlock", "wake", "scripts",
                                             "banner.answers"};
    // Starts with the events that have no fields, so the coverage check at the end does not ask
    // for a row for them.
    std::set<std::string> covered(fieldless);
    for (const auto& row : rows) {
        covered.insert(row.event);
        Json request = row.fields;
        request["event"] = row.event;
        // Taken anew for each row, so a change let through by one event is reported against that
        // event and not against those after it.
        const auto before = state();
        const auto reply = send(request);
        // Runs posted work before comparing, so a change that was only put off is caught as well.
        loop.runPending();
        EXPECT_EQ(reply["ok"], false) << row.event << ": " << reply.dump();
        EXPECT_EQ(state(), before) << row.event;
    }
    // The registered vocabulary is the reference: an event added later without a row here fails
    // the test by name.
    for (const auto& [event, summary] : control.vocabulary())
        EXPECT_TRUE(covered.count(event)) << "no row for \"" << event << "\"";
}

// The Mac is the model chosen at the start, and the one the screens event
// makes it later: a desktop has no battery (it runs from the mains) and its
// speakers carry its name.
TEST(SimulatedMacModel, TheBatteryAndTheSpeakersFollowTheModel) {
    testsupport::guiApp();
    testsupport::installServicesOnce();
    // Set before the Mac is built, since the first case expects the model chosen at the start.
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
    // The empty model sends no event and checks the start itself. The next two switch to a
    // notebook and back to the desktop, so a battery has to appear and also go away again.
    for (const Case& c : {Case{"", false, "Mac Studio Speakers"}, Case{"Mac14,9", true, "MacBook Pro Speakers"},
                          Case{"Mac14,13", false, "Mac Studio Speakers"}}) {
        if (*c.model) {
            const auto reply = nlohmann::json::parse(
                control.handle(nlohmann::json{{"event", "screens"}, {"model", c.model}}.dump()));
            ASSERT_EQ(reply["ok"], true) << reply.dump();
        }
        const auto battery = devices::BatteryReader::read(mac.power());
        EXPECT_EQ(battery.hasBattery, c.battery) << c.model;
        // The percentage means something only when there is a battery, so the starting 80 is
        // checked for the notebook alone.
        if (c.battery) {
            EXPECT_EQ(battery.percent, 80) << c.model;
        }
        // Finding the speakers by name is not enough: they must also be the default output, so a
        // model change may not leave sound on the former model's device.
        EXPECT_EQ(mac.audio().deviceNamed(c.speakers), mac.audio().defaultOutput()) << c.model;
    }
}

}  // namespace
