#include "entry/LinuxDesktop.h"

#include <cstdlib>
#include <unistd.h>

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
#include "platform/desktop/DesktopBundle.h"
#include "platform/desktop/DesktopNetworkPaths.h"
#include "platform/desktop/DesktopPower.h"
#include "platform/desktop/FeedSoftwareUpdate.h"
#include "platform/desktop/LogindPowerAssertions.h"
#include "platform/desktop/LogindSession.h"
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
#include "platform/sim/SimPasteboard.h"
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
// Power: UPower, or /sys/class/power_supply while it is away; the
// power-saver profile; logind's wake.
std::unique_ptr<platform::DesktopPower> makePower(rt::MainLoop& loop, platform::dbus::Buses& buses) {
    return std::make_unique<platform::DesktopPower>(loop, &buses.system, platform::DesktopPower::Config{});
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
    auto power = makePower(loop, buses);
    made.ready = [power = power.get()] { return power->ready(); };
    made.power = std::move(power);
    made.bluetooth = makeBluetooth(loop, buses);
    made.uniformTypes = std::make_unique<platform::SimUniformTypes>();
    return made;
}

LinuxDesktop::LinuxDesktop(rt::MainLoop& loop) : loop_(loop) {
    const auto& folders = *app::services().folders;
    buses_ = std::make_unique<platform::dbus::Buses>(loop);

    // <- LinuxDesktop: screens from the X server (XRandR); until then the
    // display's geometry through Qt, without a notch.
    screens_ = std::make_unique<platform::SimScreens>(*platform::SimHardwareModel::find("Mac14,13"));
    follower_ = std::make_unique<platform::PrimaryDisplayFollower>(*screens_);
    events_ = std::make_unique<platform::DesktopEventMonitors>(loop);
    // <- LinuxDesktop: fullscreen windows from the window manager.
    auto windows = std::make_unique<platform::SimWindowServer>(screens_.get());
    // <- LinuxDesktop: the window server's lock flag, from `session_` below.
    auto* lockFlag = windows.get();
    windowServer_ = std::move(windows);
    // <- LinuxDesktop: players' notifications from MPRIS.
    auto distributed = std::make_unique<platform::SimDistributedNotifications>(loop);
    // The session's lock, from logind: the lock monitor hears it as the
    // notifications it observes, and the window server's lock flag says it.
    session_ = std::make_unique<platform::LogindSession>(loop, buses_->system);
    session_->onChange = [distributed = distributed.get(), lockFlag](bool locked) {
        lockFlag->setSessionScreenIsLocked(locked);
        distributed->post(locked ? platform::LogindSession::kLockedNotification
                                 : platform::LogindSession::kUnlockedNotification);
    };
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
    powerAssertions_ = std::make_unique<platform::LogindPowerAssertions>(loop, buses_->system);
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
    // The network's kind and whether it is metered: NetworkManager, or the
    // kernel's route tables while it is away.
    paths_ = std::make_unique<platform::DesktopNetworkPaths>(loop, &buses_->system);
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

    // Updates: the feed the application's information names, read by the
    // real feed client; where it cannot be reached, the check says so.
    platform::FeedSoftwareUpdate::Config updates;
    updates.folder = folders.applicationSupport() / "Velka Notch" / "Updates";
    updates.defaults = app::services().defaults;
    softwareUpdate_ = std::make_unique<platform::FeedSoftwareUpdate>(loop, updates);
    updateBundle_ = std::make_unique<platform::DesktopBundle>();
    updater_ = std::make_unique<statusitem::Updater>(statusitem::Updater::Platform{
        loop, *softwareUpdate_, *updateBundle_, app::services().defaults->standard()});
}

LinuxDesktop::~LinuxDesktop() = default;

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
