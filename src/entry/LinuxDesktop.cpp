#include "entry/LinuxDesktop.h"

#include <cstdlib>
#include <unistd.h>

#include "app/L10n.h"
#include "app/Services.h"
#include "creator/CaptureMicrophone.h"
#include "media/NowPlayingHelperLink.h"
#include "platform/HttpClient.h"
#include "platform/desktop/AbsentServices.h"
#include "platform/desktop/Bus.h"
#include "platform/desktop/DesktopCapture.h"
#include "platform/desktop/DesktopEventMonitors.h"
#include "platform/desktop/DesktopExtendedAttributes.h"
#include "platform/desktop/DesktopSounds.h"
#include "platform/desktop/DesktopSpeechRecognition.h"
#include "platform/desktop/DesktopWorkspace.h"
#include "platform/desktop/LogindPowerAssertions.h"
#include "platform/desktop/ProcessBundle.h"
#include "platform/desktop/PulseAudio.h"
#include "platform/desktop/PulseAudioTaps.h"
#include "platform/desktop/SoundServer.h"
#include "platform/desktop/QtPasteboard.h"
#include "platform/desktop/SysInterfaceCounters.h"
#include "platform/desktop/SystemScriptRunner.h"
#include "platform/desktop/X11HotKeys.h"
#include "platform/desktop/X11ScreenCapture.h"
#include "platform/sim/PrimaryDisplayFollower.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimBluetoothDevices.h"
#include "platform/sim/SimCalendar.h"
#include "platform/sim/SimCameras.h"
#include "platform/sim/SimDisplays.h"
#include "platform/sim/SimDistributedNotifications.h"
#include "platform/sim/SimFileProgress.h"
#include "platform/sim/SimFileSearch.h"
#include "platform/sim/SimHardwareModel.h"
#include "platform/sim/SimHotKeys.h"
#include "platform/sim/SimKeyboard.h"
#include "platform/sim/SimLocation.h"
#include "platform/sim/SimNetwork.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPower.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/SimSystemControls.h"
#include "platform/sim/SimUniformTypes.h"
#include "platform/sim/SimWiFi.h"
#include "platform/sim/SimWindowServer.h"
#include "statusitem/Updater.h"

namespace entry {

namespace {

// The parts that the application and its report modes both read.
std::unique_ptr<platform::Power> makePower(rt::MainLoop&, platform::dbus::Buses&) {
    // <- LinuxDesktop: UPower or /sys/class/power_supply.
    auto power = std::make_unique<platform::SimPower>();
    power->setBattery({.present = false, .onAC = true});
    return power;
}

std::unique_ptr<platform::BluetoothDevices> makeBluetooth(rt::MainLoop&, platform::dbus::Buses&) {
    // <- LinuxDesktop: BlueZ.
    return std::make_unique<platform::SimBluetoothDevices>();
}

}  // namespace

PlatformKind choosePlatform() {
    if (const char* chosen = std::getenv("VELKA_PLATFORM"); chosen && *chosen) {
        if (std::string_view(chosen) == "sim") return PlatformKind::simulatedMac;
        if (std::string_view(chosen) == "desktop") return PlatformKind::desktop;
    }
    if (const char* control = std::getenv("VELKA_SIM_CONTROL"); control && *control) return PlatformKind::simulatedMac;
    return PlatformKind::desktop;
}

LinuxDesktop::ReportServices LinuxDesktop::reportServices(rt::MainLoop& loop, platform::dbus::Buses& buses) {
    ReportServices made;
    made.power = makePower(loop, buses);
    made.bluetooth = makeBluetooth(loop, buses);
    made.uniformTypes = std::make_unique<platform::SimUniformTypes>();
    made.ready = [] { return true; };
    return made;
}

LinuxDesktop::LinuxDesktop(rt::MainLoop& loop) : loop_(loop) {
    // The interface speaks of this computer, not of a Mac.
    app::L10n::setLinuxDesktop(true);
    const auto& folders = *app::services().folders;
    buses_ = std::make_unique<platform::dbus::Buses>(loop);

    // <- LinuxDesktop: screens from the X server (XRandR); until then the
    // display's geometry through Qt, without a notch.
    screens_ = std::make_unique<platform::SimScreens>(*platform::SimHardwareModel::find("Mac14,13"));
    follower_ = std::make_unique<platform::PrimaryDisplayFollower>(*screens_);
    events_ = std::make_unique<platform::DesktopEventMonitors>(loop);
    // <- LinuxDesktop: fullscreen windows from the window manager.
    windowServer_ = std::make_unique<platform::SimWindowServer>(screens_.get());
    // <- LinuxDesktop: players' notifications from MPRIS.
    auto distributed = std::make_unique<platform::SimDistributedNotifications>(loop);
    // <- LinuxDesktop: input sources from XKB.
    keyboard_ = std::make_unique<platform::SimKeyboard>(*distributed);
    distributed_ = std::move(distributed);
    workspace_ = std::make_unique<platform::DesktopWorkspace>(loop, folders.applicationSupport() / "Trash");
    bundle_ = std::make_unique<platform::ProcessBundle>();
    workspace_->setApplicationIcon(bundle_->bundlePath(), platform::applicationIconFile(*bundle_));

    // The session's sound server (PulseAudio, or PipeWire's pulse server).
    soundServer_ = std::make_unique<platform::SoundServer>(loop);
    audio_ = std::make_unique<platform::PulseAudio>(loop, *soundServer_);
    auto taps = std::make_unique<platform::PulseAudioTaps>(loop, *soundServer_);
    taps_ = taps.get();
    audioTaps_ = std::move(taps);
    sounds_ = std::make_unique<platform::DesktopSounds>(loop);
    microphoneModes_ = std::make_unique<platform::AbsentMicrophoneModes>();

    // <- LinuxDesktop: the backlight.
    displays_ = std::make_unique<platform::SimDisplays>(*screens_);
    power_ = makePower(loop, *buses_);
    powerAssertions_ = std::make_unique<platform::LogindPowerAssertions>(loop);
    // <- LinuxDesktop: BlueZ, NetworkManager and the desktop's switches.
    auto bluetooth = std::make_unique<platform::SimBluetoothDevices>();
    systemControls_ = std::make_unique<platform::SimSystemControls>(loop, *bluetooth, *app::services().defaults);
    bluetooth_ = std::move(bluetooth);
    auto wifi = std::make_unique<platform::SimWiFi>();
    wifi->setInterface(false);
    wifi_ = std::move(wifi);
    // The type table names file types, as a system's does.
    uniformTypes_ = std::make_unique<platform::SimUniformTypes>();

    // <- LinuxDesktop: the notification server.
    accessibility_ = std::make_unique<platform::SimAccessibility>(loop);
    scripts_ = std::make_unique<platform::SystemScriptRunner>(loop);
    // <- LinuxDesktop: the user's calendars.
    calendar_ = std::make_unique<platform::SimCalendar>(loop);
    // <- LinuxDesktop: downloads in the download folder.
    fileProgress_ = std::make_unique<platform::SimFileProgress>();
    attributes_ = std::make_unique<platform::DesktopExtendedAttributes>();
    counters_ = std::make_unique<platform::SysInterfaceCounters>();
    // <- LinuxDesktop: the network's kind from NetworkManager.
    paths_ = std::make_unique<platform::SimNetwork>();
    // <- LinuxDesktop: the location from GeoClue.
    location_ = std::make_unique<platform::SimLocation>(loop);
    // <- LinuxDesktop: cameras from video4linux.
    cameras_ = std::make_unique<platform::SimCameras>();
    http_ = std::make_unique<platform::HttpClient>(loop);
    // The home folder, searched off the main thread, without the
    // application's own data.
    fileSearch_ = std::make_unique<platform::SimFileSearch>(
        loop, folders.home(), platform::SimFileSearch::Gathering::onWorker,
        std::vector<std::filesystem::path>{folders.applicationSupport() / "Velka Notch", folders.logs(),
                                           folders.temporary()});
    songRecognition_ = std::make_unique<platform::AbsentSongRecognition>();
    sharing_ = std::make_unique<platform::AbsentSharing>();

    pasteboard_ = std::make_unique<platform::QtPasteboard>();
    // Real drags tell the island's window what they carry themselves.
    dragPasteboard_ = std::make_unique<platform::SimPasteboard>();
    if (events_->seesGlobalEvents()) hotKeys_ = platform::X11HotKeys::open(loop);
    // Without an X server no key can be grabbed: the hot keys say so.
    if (!hotKeys_) hotKeys_ = std::make_unique<platform::SimHotKeys>(loop);
    capture_ = std::make_unique<platform::DesktopCapture>();
    if (std::getenv("DISPLAY"))
        screenCapture_ = std::make_unique<platform::X11ScreenCapture>();
    else
        screenCapture_ = std::make_unique<platform::SimScreenCapture>();
    microphoneAudio_ = std::make_unique<creator::CaptureMicrophoneAudio>(*capture_);
    speech_ = std::make_unique<platform::DesktopSpeechRecognition>();
}

LinuxDesktop::~LinuxDesktop() { app::L10n::setLinuxDesktop(false); }

void LinuxDesktop::haltAudio() {
    if (taps_) taps_->halt();
    if (soundServer_) soundServer_->halt();
}

island::IslandController::Services LinuxDesktop::islandServices(app::SettingsStore& store) {
    const auto& services = app::services();
    island::IslandController::Services made{loop_,
                                              store,
                                              *screens_,
                                              *events_,
                                              *windowServer_,
                                              *distributed_,
                                              *workspace_,
                                              *audio_,
                                              *displays_,
                                              *keyboard_,
                                              *services.system,
                                              *services.defaults,
                                              *bundle_,
                                              *services.folders,
                                              *audioTaps_,
                                              *power_,
                                              services.system->processIdentifier(),
                                              *calendar_,
                                              *accessibility_,
                                              *scripts_,
                                              *bluetooth_,
                                              *uniformTypes_,
                                              *microphoneModes_,
                                              *fileProgress_,
                                              *attributes_,
                                              *counters_,
                                              *paths_,
                                              *location_,
                                              *cameras_,
                                              *http_,
                                              *pasteboard_,
                                              *hotKeys_,
                                              *sounds_,
                                              *dragPasteboard_,
                                              *fileSearch_,
                                              *songRecognition_,
                                              *sharing_,
                                              *wifi_,
                                              *systemControls_,
                                              *powerAssertions_,
                                              *capture_,
                                              *screenCapture_};
    made.updater = updater_.get();
    made.speech = speech_.get();
    made.microphoneAudio = microphoneAudio_.get();
    return made;
}

void LinuxDesktop::addControlEvents(platform::SimControl& control) {
    control.setUnknownEventNote(
        "this application runs on the Linux desktop (VELKA_PLATFORM=desktop), where only the "
        "application's own state answers; the simulated Mac's events need VELKA_PLATFORM=sim");
}

}  // namespace entry
