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

#include "controller/IslandController.h"
#include "platform/FileTypeIcons.h"
#include "platform/sim/SimControl.h"

namespace platform {
namespace dbus {
struct Buses;
}
class Bundle;
class DesktopEventMonitors;
class DesktopWorkspace;
class DesktopSounds;
class DesktopCapture;
class X11HotKeys;
class X11ScreenCapture;
class HttpClient;
class Pasteboard;
class HotKeys;
class ScreenCapture;
class Capture;
class MicrophoneAudio;
class SpeechRecognition;
class PowerAssertions;
class ScriptRunner;
class ExtendedAttributes;
class InterfaceCounters;
class Screens;
class WindowServer;
class DistributedNotifications;
class Audio;
class AudioTaps;
class Displays;
class Keyboard;
class Power;
class Accessibility;
class Calendar;
class BluetoothDevices;
class UniformTypes;
class MicrophoneModes;
class FileProgress;
class NetworkPaths;
class Location;
class Cameras;
class FileSearchService;
class SongRecognition;
class Sharing;
class WiFi;
class SystemControls;
class Sounds;
class PrimaryDisplayFollower;
class SimScreens;
class SoundServer;
class PulseAudioTaps;
class LogindSession;
class SoftwareUpdate;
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

    island::IslandController::Services islandServices(app::SettingsStore& store);
    // Quiets the sound server's thread: no level block runs after it.
    void haltAudio();
    // The control socket of a desktop start answers the application's own
    // state only: the simulated Mac's events are refused with the reason.
    void addControlEvents(platform::SimControl& control);

    platform::Power& power() { return *power_; }
    platform::BluetoothDevices& bluetooth() { return *bluetooth_; }
    platform::UniformTypes& uniformTypes() { return *uniformTypes_; }
    platform::dbus::Buses& buses() { return *buses_; }

private:
    rt::MainLoop& loop_;
    // The session and system buses, shared by every backend below.
    std::unique_ptr<platform::dbus::Buses> buses_;

    // Screens, windows and applications.
    std::unique_ptr<platform::SimScreens> screens_;
    std::unique_ptr<platform::PrimaryDisplayFollower> follower_;
    std::unique_ptr<platform::DesktopEventMonitors> events_;
    std::unique_ptr<platform::WindowServer> windowServer_;
    std::unique_ptr<platform::DistributedNotifications> distributed_;
    std::unique_ptr<platform::DesktopWorkspace> workspace_;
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
    std::unique_ptr<platform::Keyboard> keyboard_;
    std::unique_ptr<platform::Power> power_;
    std::unique_ptr<platform::PowerAssertions> powerAssertions_;
    std::unique_ptr<platform::BluetoothDevices> bluetooth_;
    std::unique_ptr<platform::WiFi> wifi_;
    std::unique_ptr<platform::SystemControls> systemControls_;
    std::unique_ptr<platform::UniformTypes> uniformTypes_;

    // Notifications, scripts and what happens on the machine.
    std::unique_ptr<platform::Accessibility> accessibility_;
    std::unique_ptr<platform::ScriptRunner> scripts_;
    std::unique_ptr<platform::Calendar> calendar_;
    std::unique_ptr<platform::FileProgress> fileProgress_;
    std::unique_ptr<platform::ExtendedAttributes> attributes_;
    std::unique_ptr<platform::InterfaceCounters> counters_;
    std::unique_ptr<platform::NetworkPaths> paths_;
    std::unique_ptr<platform::Location> location_;
    std::unique_ptr<platform::Cameras> cameras_;
    std::unique_ptr<platform::HttpClient> http_;
    std::unique_ptr<platform::FileSearchService> fileSearch_;
    std::unique_ptr<platform::SongRecognition> songRecognition_;
    std::unique_ptr<platform::Sharing> sharing_;

    // Input, clipboard and capture.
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
