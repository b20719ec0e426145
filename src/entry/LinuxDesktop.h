#pragma once
// The composition root's platform for a plain start: this Linux machine.
// Each service comes from its real source on the desktop (the X server, the
// message buses, the sound server, /sys and /proc, the XDG folders); a
// service this machine lacks is absent, which the features show as their
// unavailable state. Nothing here is simulated: the simulated Mac
// (`SimulatedMac`) is for tests, the control socket, the demo and the
// preview.
#include <memory>
#include <string>
#include <string_view>

#include "controller/IslandController.h"
#include "platform/FileTypeIcons.h"
#include "platform/Services.h"
#include "platform/desktop/apps/DesktopApplications.h"
#include "tools/AppIndex.h"
#include "watchers/EnergySampler.h"

namespace platform {
namespace dbus {
struct Buses;
class Bus;
}
class DesktopEventMonitors;
class DesktopWorkspace;
class DesktopSounds;
class DesktopCapture;
class X11HotKeys;
class X11Connection;
class X11WindowServer;
class X11ScreenCapture;
class WaylandConnection;
class WaylandWindows;
class WaylandClipboard;
class XkbInputSources;
class WebGeocoder;
class PrimaryDisplayFollower;
class SoundServer;
class PulseAudioTaps;
class LogindSession;
class SoftwareUpdate;
class DesktopNotificationServer;
class DesktopDoNotDisturb;
class StatusNotifierClicks;
class MprisPlayers;
class MprisPlayerNotifications;
class MprisWorkspace;
}  // namespace platform
namespace statusitem {
class Updater;
}

namespace entry {

enum class PlatformKind { desktop, simulatedMac };

// Which platform a start composes: `VELKA_PLATFORM` ("desktop" or "sim")
// when set; otherwise the simulated Mac when the application is driven from
// outside (`VELKA_SIM_CONTROL`), and this machine for a plain start.
PlatformKind choosePlatform();

// The desktop's applications as the search lists them: the entries a menu
// shows, found by their names.
std::vector<tools::AppIndex::App> searchedApplications(const platform::DesktopApplications::Catalogue& catalogue);
// A process's application for the energy list: its entry's file and name.
// Safe on the sampling thread for as long as it runs.
std::function<std::optional<watchers::EnergySampler::Application>(int)> processApplications(
    std::function<std::shared_ptr<const platform::DesktopApplications::Catalogue>()> source);
// The icon theme the desktop chose, else the freedesktop default.
std::string desktopIconTheme();

class LinuxDesktop {
public:
    // What the short report modes read of this machine, made alone; `ready`
    // holds once each has its first answer from its source.
    struct ReportServices {
        std::unique_ptr<platform::Power> power;
        std::unique_ptr<platform::BluetoothDevices> bluetooth;
        std::unique_ptr<platform::UniformTypes> uniformTypes;
        std::function<bool()> ready;
    };
    static ReportServices reportServices(rt::MainLoop& loop, platform::dbus::Buses& buses);

    explicit LinuxDesktop(rt::MainLoop& loop);
    ~LinuxDesktop();
    LinuxDesktop(const LinuxDesktop&) = delete;
    LinuxDesktop& operator=(const LinuxDesktop&) = delete;

    // The platform record, and over it what the island borrows of the
    // application around it.
    platform::Services services();
    island::IslandController::Services islandServices(app::SettingsStore& store);
    // Quiets the sound server's thread: no level block runs after it.
    void haltAudio();
    // The control socket of a desktop start answers the application's own
    // state only: the simulated Mac's events are refused with this reason.
    static constexpr std::string_view kControlNote =
        "this application runs on the Linux desktop (VELKA_PLATFORM=desktop), where only the "
        "application's own state answers; the simulated Mac's events need VELKA_PLATFORM=sim";

    platform::Power& power() { return *power_; }
    platform::BluetoothDevices& bluetooth() { return *bluetooth_; }
    platform::UniformTypes& uniformTypes() { return *uniformTypes_; }
    platform::dbus::Buses& buses() { return *buses_; }

private:
    rt::MainLoop& loop_;
    // The session and system buses, shared by every backend below.
    std::unique_ptr<platform::dbus::Buses> buses_;
    // The session's media players (MPRIS), followed for what the features
    // ask of players directly; declared early, as what follows refers to it.
    // The players' own connection, which cuts a huge answer before it is parsed.
    std::unique_ptr<platform::dbus::Bus> playersBus_;
    std::unique_ptr<platform::MprisPlayers> players_;

    // Screens, windows and applications: the X server's monitors and the
    // window manager's windows on a connection of their own, the desktop
    // entries; the workspace follows both.
    std::unique_ptr<platform::X11Connection> x11_;
    // The session's compositor, on a Wayland desktop.
    std::shared_ptr<platform::WaylandConnection> wayland_;
    std::unique_ptr<platform::Screens> screens_;
    std::unique_ptr<platform::DesktopEventMonitors> events_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    std::unique_ptr<platform::WaylandWindows> waylandWindows_;
    rt::Subscription waylandFullscreen_;
    rt::Subscription waylandRefusals_;
    platform::X11WindowServer* x11Windows_ = nullptr;
    std::unique_ptr<platform::DistributedNotifications> distributed_;
    std::unique_ptr<platform::DesktopApplications> applications_;
    std::unique_ptr<platform::DesktopWorkspace> workspace_;
    // The workspace the features see: the desktop's, with the players among
    // its applications.
    std::unique_ptr<platform::MprisWorkspace> playersWorkspace_;
    std::unique_ptr<platform::MprisPlayerNotifications> playerNotifications_;
    std::unique_ptr<platform::Bundle> bundle_;
    platform::FileTypeIcons typeIcons_;

    // Sound.
    std::unique_ptr<platform::SoundServer> soundServer_;
    platform::PulseAudioTaps* taps_ = nullptr;
    std::unique_ptr<platform::Audio> audio_;
    std::unique_ptr<platform::AudioTaps> audioTaps_;
    std::unique_ptr<platform::Sounds> sounds_;
    std::unique_ptr<platform::MicrophoneModes> microphoneModes_;

    // Devices and the machine.
    std::unique_ptr<platform::Displays> displays_;
    std::unique_ptr<platform::XkbInputSources> inputSources_;
    rt::Subscription inputSourceForward_;
    std::unique_ptr<platform::Keyboard> keyboard_;
    std::unique_ptr<platform::Power> power_;
    std::unique_ptr<platform::PowerAssertions> powerAssertions_;
    std::unique_ptr<platform::BluetoothDevices> bluetooth_;
    std::unique_ptr<platform::WiFi> wifi_;
    std::unique_ptr<platform::SystemControls> systemControls_;
    std::unique_ptr<platform::UniformTypes> uniformTypes_;

    // Notifications, scripts and what happens on the machine.
    std::unique_ptr<platform::DesktopNotificationServer> notificationServer_;
    std::unique_ptr<platform::DesktopDoNotDisturb> doNotDisturb_;
    std::unique_ptr<platform::StatusNotifierClicks> trayClicks_;
    std::unique_ptr<platform::Accessibility> accessibility_;
    // Scripts to players are answered by the players; others go to the
    // system's runner.
    std::unique_ptr<platform::ScriptRunner> systemScripts_;
    std::unique_ptr<platform::ScriptRunner> scripts_;
    std::unique_ptr<platform::Calendar> calendar_;
    std::unique_ptr<platform::FileProgress> fileProgress_;
    // The files' own attributes, and over them the screenshot tools' mark.
    std::unique_ptr<platform::ExtendedAttributes> fileAttributes_;
    std::unique_ptr<platform::ExtendedAttributes> attributes_;
    // The user defaults the island reads, with the screenshot tool's folder.
    std::unique_ptr<platform::Defaults> screenshotDefaults_;
    std::unique_ptr<platform::InterfaceCounters> counters_;
    std::unique_ptr<platform::NetworkPaths> paths_;
    std::unique_ptr<platform::Location> location_;
    std::unique_ptr<platform::Cameras> cameras_;
    std::unique_ptr<platform::HttpClient> http_;
    std::unique_ptr<platform::WebGeocoder> geocoder_;
    std::unique_ptr<platform::FileSearchService> fileSearch_;
    std::unique_ptr<platform::SongRecognition> songRecognition_;
    std::unique_ptr<platform::Sharing> sharing_;

    // Input, clipboard and capture.
    std::unique_ptr<platform::WaylandClipboard> waylandClipboard_;
    std::unique_ptr<platform::Pasteboard> toolkitPasteboard_;
    std::unique_ptr<platform::Pasteboard> pasteboard_;
    std::unique_ptr<platform::Pasteboard> dragPasteboard_;
    std::unique_ptr<platform::HotKeys> hotKeys_;
    std::unique_ptr<platform::Capture> capture_;
    std::unique_ptr<platform::ScreenCapture> screenCapture_;
    std::unique_ptr<platform::MicrophoneAudio> microphoneAudio_;
    std::unique_ptr<platform::SpeechRecognition> speech_;

    // The session's lock.
    std::unique_ptr<platform::LogindSession> session_;

    // Updates.
    std::unique_ptr<platform::SoftwareUpdate> softwareUpdate_;
    std::unique_ptr<platform::Bundle> updateBundle_;
    std::unique_ptr<statusitem::Updater> updater_;
};

}  // namespace entry
