/*
 * Gives controller tests a complete island whose time, hardware and system services are under the
 * test's control. SetUp prepares the store, screen, sound output and frontmost application but
 * builds no controller, so a test can first shape the simulators and the style and then call
 * make(). From there a test changes a simulator, moves the virtual loop forward and reads the
 * outcome through model(), which needs a controller to exist. The simulators that need time share
 * the one loop, so their timed work waits until the test advances it.
 */
#pragma once
// An island controller on the virtual clock and a simulated Mac: one
// built-in screen with a notch (1512 × 982 points, auxiliary areas 655
// points wide, safe area 38), built-in speakers, a temporary home.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "app/Log.h"
#include "app/Services.h"
#include "app/SettingsStore.h"
#include "island/FullscreenDetector.h"
#include "controller/IslandController.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimAudio.h"
#include "platform/HttpClient.h"
#include "platform/sim/SimAudioTaps.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimExtendedAttributes.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimBundle.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimEventMonitors.h"
#include "platform/FolderFileSearch.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimCapture.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimSharing.h"
#include "platform/sim/SimSongRecognition.h"
#include "platform/sim/SimSounds.h"
#include "platform/sim/SimSystemInfo.h"
#include "platform/sim/SimUniformTypes.h"
#include "platform/sim/SimWindowServer.h"
#include "platform/sim/SimWorkspace.h"
#include "platform/sim/SimPowerAssertions.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimWiFi.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/GuiApp.h"
#include "support/LogTail.h"
#include "support/TestEnv.h"

namespace islandtest {

using testsupport::guiApp;

// The two auxiliary areas split what the notch leaves: 202 gives (1512 - 202) / 2 = 655 on each
// side, and 185 gives 663.5. They start at y = 944 and are 38 high, so they end at the frame's
// top, 982, as y runs upwards.
inline platform::Screen notchedScreen(double notch = 202) {
    platform::Screen s;
    s.displayID = 1;
    s.frame = {0, 0, 1512, 982};
    s.visibleFrame = {0, 0, 1512, 944};
    s.safeAreaTopInset = 38;
    const double side = (1512 - notch) / 2;
    s.auxiliaryTopLeftArea = rt::Rect{0, 944, side, 38};
    s.auxiliaryTopRightArea = rt::Rect{1512 - side, 944, side, 38};
    s.builtIn = true;
    s.uuid = platform::SimScreens::displayUUID(1);
    return s;
}

inline platform::Screen externalScreen(uint32_t id, rt::Rect frame) {
    return platform::SimScreens::externalDisplay(id, frame);
}

class IslandControllerTest : public ::testing::Test {
protected:
    // An override in a derived fixture must call this first, since the store does not exist before
    // it.
    void SetUp() override {
        guiApp();
        testsupport::installServicesOnce();
        // A log that cannot be read counts as length 0; logText() later returns only what lies
        // past this mark.
        logMark_ = rt::readFile(app::Log::url()).value_or("").size();
        store = std::make_unique<app::SettingsStore>(defaults, home.path() / "keep");
        screens.setScreens({notchedScreen()});
        speakers = audio.addDevice(platform::SimAudio::Preset::builtInSpeakers);
        audio.setDefaultOutput(speakers);
        workspace.launch({.pid = 4242, .bundleIdentifier = std::string("com.example.player"),
                          .localizedName = std::string("Player")});
        // Another application is in front, with a process identifier different from kOwnPid, so
        // the island does not see itself as frontmost.
        workspace.setFrontmost(4242);
        events.setMouseLocation({200, 400});
    }

    void TearDown() override {
        // The controller goes while the loop and the simulators still exist, and the extra second
        // lets work it left queued run out before they are destroyed.
        controller.reset();
        loop.advance(std::chrono::seconds(1));
        app::Log::flush();
    }

    // The simulated platform of the fixture, as a composition root hands it out.
    platform::Services platformServices() {
        // Designated initializers must follow the order in which the members of Services are
        // declared, so a new service goes in at its declared place. The one network simulator
        // serves both the counters and the paths.
        return {
            .loop = loop,
            .screens = screens,
            .events = events,
            .windowServer = windowServer,
            .distributed = distributed,
            .workspace = workspace,
            .audio = audio,
            .displays = displays,
            .keyboard = keyboard,
            .system = system,
            .defaults = defaults,
            .bundle = bundle,
            .folders = folders,
            .audioTaps = audioTaps,
            .power = power,
            .processIdentifier = kOwnPid,
            .calendar = calendar,
            .accessibility = accessibility,
            .scripts = scripts,
            .bluetooth = bluetooth,
            .uniformTypes = uniformTypes,
            .microphoneModes = microphoneModes,
            .fileProgress = fileProgress,
            .extendedAttributes = attributes,
            .interfaceCounters = network,
            .networkPaths = network,
            .location = location,
            .cameras = cameras,
            .http = http,
            .pasteboard = pasteboard,
            .hotKeys = hotKeys,
            .sounds = sounds,
            .dragPasteboard = dragPasteboard,
            .fileSearch = fileSearch,
            .songRecognition = songRecognition,
            .sharing = sharing,
            .wifi = wifi,
            .systemControls = systemControls,
            .powerAssertions = powerAssertions,
            .capture = capture,
            .screenCapture = screenCapture,
        };
    }

    // `edit` fills in the optional services a test gives the island.
    void make(const std::function<void(island::IslandController::Services&)>& edit = {}) {
        island::IslandController::Services services(platformServices(), *store);
        services.updater = updater;
        // Runs after the updater is filled in, so an edit can still replace it; the default
        // argument is an empty function, which must not be called.
        if (edit) edit(services);
        controller = std::make_unique<island::IslandController>(services);
        loop.advance(std::chrono::milliseconds(1));
    }

    void setStyle(const std::function<void(app::StatusStyle&)>& edit) {
        // The edit works on a copy that is written back in one assignment, so several fields
        // changed together arrive as one change. It needs only the store, so it works before
        // make() as well.
        app::StatusStyle next = *store->style;
        edit(next);
        store->style = next;
        loop.advance(std::chrono::milliseconds(1));
    }

    void advance(double seconds) {
        // The cast cuts off toward zero, so a fraction smaller than one tick of rt::Duration is
        // lost.
        loop.advance(std::chrono::duration_cast<rt::Duration>(std::chrono::duration<double>(seconds)));
    }

    // The pointer moves to `p` (global points, y up), as another
    // application's window would see it.
    void moveTo(rt::Point p) {
        // The location is set first, so that a handler of the event that asks for the pointer
        // finds it at p already.
        events.setMouseLocation(p);
        events.injectGlobal(events.moveEvent(p));
    }

    // What the log got since the test began.
    std::string logText() {
        app::Log::flush();
        const std::string all = rt::readFile(app::Log::url()).value_or("");
        // The size check also covers a log that has become shorter than the mark, where substr
        // would throw.
        return all.size() > logMark_ ? all.substr(logMark_) : std::string();
    }

    island::IslandModel& model() { return controller->model(); }

    static constexpr int kOwnPid = 777;
    // Members are built in this order and destroyed in reverse. A simulator that takes another one
    // must therefore stand below it, as folders does below home and keyboard below distributed.
    testsupport::TempHome home;
    platform::SimDefaults defaults;
    platform::SimSystemInfo system;
    platform::SimFolders folders{home.path()};
    rt::VirtualLoop loop;
    platform::SimScreens screens;
    platform::SimEventMonitors events{loop};
    platform::SimScriptRunner scripts{loop};
    platform::SimWindowServer windowServer{&screens};
    platform::SimDistributedNotifications distributed{loop};
    platform::SimWorkspace workspace;
    platform::SimAudio audio{loop};
    platform::SimAudioTaps audioTaps{loop};
    platform::SimDisplays displays{screens};
    platform::SimKeyboard keyboard{distributed};
    platform::SimBundle bundle;
    platform::SimPower power;
    platform::SimCalendar calendar{loop};
    platform::SimAccessibility accessibility{loop};
    platform::SimBluetoothDevices bluetooth{&audio};
    platform::SimUniformTypes uniformTypes;
    platform::SimMicrophoneModes microphoneModes;
    platform::SimFileProgress fileProgress;
    platform::SimExtendedAttributes attributes;
    platform::SimNetwork network;
    platform::SimLocation location{loop};
    platform::SimCameras cameras;
    platform::HttpClient http{loop};
    platform::SimPasteboard pasteboard;
    platform::SimHotKeys hotKeys{loop};
    platform::SimSounds sounds;
    platform::SimPasteboard dragPasteboard;
    platform::FolderFileSearch fileSearch{loop, home.path()};
    platform::SimSongRecognition songRecognition{loop};
    platform::SimSharing sharing;
    platform::SimWiFi wifi;
    platform::SimSystemControls systemControls{loop, bluetooth, defaults};
    platform::SimPowerAssertions powerAssertions;
    platform::SimCapture capture{loop};
    platform::SimScreenCapture screenCapture;
    platform::AudioObjectID speakers = 0;
    std::unique_ptr<app::SettingsStore> store;
    // The update host, when a test gives the island one.
    statusitem::Updater* updater = nullptr;
    // Declared below the store and the simulators, so it is destroyed before them even when
    // TearDown has not reset it.
    std::unique_ptr<island::IslandController> controller;

private:
    size_t logMark_ = 0;
};

}  // namespace islandtest
