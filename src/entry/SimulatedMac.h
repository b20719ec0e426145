#pragma once
// The composition root's platform: the simulated Mac the application runs
// on, with the real display's geometry and real pointer input where the
// desktop gives them. One instance, made by the menu-bar path before the
// delegate; everything else receives the services it needs from here.
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/FileTypeIcons.h"
#include "platform/Services.h"
#include "platform/desktop/bus/Bus.h"
#include "controller/IslandController.h"
#include "platform/sim/SimControl.h"

namespace platform {
class SimAudio;
class SimAudioTaps;
class SimCalendar;
class SimBluetoothDevices;
class SimMicrophoneModes;
class SimUniformTypes;
class SimDisplays;
class SimKeyboard;
class SimDistributedNotifications;
class SimEventMonitors;
class SimPower;
class SimScreens;
struct SimHardwareModel;
class SimScriptRunner;
class SimMediaFramework;
class SimNetworkQuality;
class SimShortcuts;
class SimSmc;
class SimWindowServer;
class SimWorkspace;
class SimAccessibility;
class SimNotificationCenter;
class PrimaryDisplayFollower;
class DesktopEventMonitors;
class SimCameras;
class SimExtendedAttributes;
class SimFileProgress;
class SimLocation;
class SimNetwork;
class FolderFileSearch;
class SimHotKeys;
class SimPasteboard;
class SimSongRecognition;
class SimSharing;
class SimSounds;
class X11HotKeys;
class SimWiFi;
class SimSystemControls;
class SimPowerAssertions;
class SimBundle;
class SimSoftwareUpdate;
class DesktopSounds;
class SimCapture;
class SimScreenCapture;
class X11ScreenCapture;
class DesktopCapture;
}  // namespace platform
namespace statusitem {
class Updater;
}

namespace entry {

class SimulatedMac {
public:
    // `desktop`: take the display's geometry and the pointer from the real
    // desktop (the running application); false for a purely simulated one.
    SimulatedMac(rt::MainLoop& loop, bool desktop);
    ~SimulatedMac();
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    // The platform record, and over it what the island borrows of the
    // application around it.
    platform::Services services();
    island::IslandController::Services islandServices(app::SettingsStore& store);
    // Quiets the simulated sound card: no audio callback runs after it.
    void haltAudio();
    // The events of every simulated service, for the control socket.
    void addControlEvents(platform::SimControl& control);

    platform::SimScreens& screens() { return *screens_; }
    platform::SimAudio& audio() { return *audio_; }
    platform::SimPower& power() { return *power_; }
    platform::SimDisplays& displays() { return *displays_; }
    platform::SimKeyboard& keyboard() { return *keyboard_; }
    platform::SimCalendar& calendar() { return *calendar_; }
    platform::SimBluetoothDevices& bluetooth() { return *bluetooth_; }
    platform::SimUniformTypes& uniformTypes() { return *uniformTypes_; }
    platform::SimMicrophoneModes& microphoneModes() { return *microphoneModes_; }
    platform::SimWorkspace& workspace() { return *workspace_; }
    platform::SimNetwork& network() { return *network_; }
    platform::SimLocation& location() { return *location_; }
    platform::EventMonitors& events();
    platform::SimAccessibility& accessibility() { return *accessibility_; }
    platform::SimNotificationCenter& notificationCenter() { return *notificationCenter_; }
    platform::Pasteboard& pasteboard() { return *pasteboard_; }
    platform::HotKeys& hotKeys();
    platform::Capture& capture();
    platform::ScreenCapture& screenCapture();
    platform::SimCapture& simCapture() { return *simCapture_; }
    // The desktop's sounds in the running application, simulated ones
    // otherwise.
    platform::Sounds& sounds();
    platform::SimSongRecognition& songRecognition() { return *songRecognition_; }
    platform::SimWiFi& wifi() { return *wifi_; }
    platform::SimSystemControls& systemControls() { return *systemControls_; }
    platform::SimPowerAssertions& powerAssertions() { return *powerAssertions_; }
    platform::SimSoftwareUpdate& softwareUpdate() { return *softwareUpdate_; }
    platform::SimNetworkQuality& networkQuality() { return *networkQuality_; }
    platform::SimShortcuts& shortcuts() { return *shortcuts_; }
    platform::SimMediaFramework& mediaFramework() { return *mediaFramework_; }
    statusitem::Updater& updater() { return *updater_; }

private:
    class PointerInput;
    void addToolControlEvents(platform::SimControl& control);
    // The parts that differ between models: the speakers' name, the battery.
    void followModel(const platform::SimHardwareModel& model);
    void addFocusControlEvents(platform::SimControl& control);
    // The files the system keeps from the start (Focus state, notification
    // database), written where missing.
    void writeSystemFiles();
    void addPlayerControlEvents(platform::SimControl& control);
    void addSongControlEvents(platform::SimControl& control);
    void addMicrophoneControlEvent(platform::SimControl& control);

    rt::MainLoop& loop_;
    std::unique_ptr<platform::SimScreens> screens_;
    const platform::SimHardwareModel* model_ = nullptr;
    uint32_t speakers_ = 0;
    std::unique_ptr<platform::PrimaryDisplayFollower> follower_;
    std::unique_ptr<platform::SimEventMonitors> simEvents_;
    std::unique_ptr<platform::DesktopEventMonitors> desktopEvents_;
    std::unique_ptr<PointerInput> pointer_;
    std::unique_ptr<platform::SimWindowServer> windowServer_;
    std::unique_ptr<platform::SimDistributedNotifications> distributed_;
    platform::FileTypeIcons typeIcons_;
    std::unique_ptr<platform::SimWorkspace> workspace_;
    std::unique_ptr<platform::SimAudio> audio_;
    std::unique_ptr<platform::SimAudioTaps> audioTaps_;
    std::unique_ptr<platform::SimDisplays> displays_;
    std::unique_ptr<platform::SimKeyboard> keyboard_;
    std::unique_ptr<platform::Bundle> bundle_;
    std::unique_ptr<platform::SimSmc> smc_;
    std::unique_ptr<platform::SimPower> power_;
    std::unique_ptr<platform::SimAccessibility> accessibility_;
    std::unique_ptr<platform::SimNotificationCenter> notificationCenter_;
    std::unique_ptr<platform::SimCalendar> calendar_;
    std::unique_ptr<platform::SimScriptRunner> scripts_;
    // What plays, as the media framework tells the now-playing helper
    // ("nowPlaying"); its socket is set up for the helper in the running
    // application.
    std::unique_ptr<platform::SimMediaFramework> mediaFramework_;
    // The system's command-line tools the features run.
    std::shared_ptr<platform::SimNetworkQuality> networkQuality_;
    std::shared_ptr<platform::SimShortcuts> shortcuts_;
    std::unique_ptr<platform::SimBluetoothDevices> bluetooth_;
    std::unique_ptr<platform::SimUniformTypes> uniformTypes_;
    std::unique_ptr<platform::SimMicrophoneModes> microphoneModes_;
    // Activity watchers.
    std::unique_ptr<platform::SimFileProgress> fileProgress_;
    std::unique_ptr<platform::SimExtendedAttributes> attributes_;
    std::unique_ptr<platform::SimNetwork> network_;
    std::unique_ptr<platform::SimLocation> location_;
    std::unique_ptr<platform::SimCameras> cameras_;
    std::unique_ptr<platform::HttpClient> http_;
    // The desktop's clipboard and key grabs in the running application,
    // simulated ones otherwise.
    std::unique_ptr<platform::Pasteboard> pasteboard_;
    std::unique_ptr<platform::SimHotKeys> simHotKeys_;
    std::unique_ptr<platform::X11HotKeys> x11HotKeys_;
    std::unique_ptr<platform::SimSounds> simSounds_;
    std::unique_ptr<platform::DesktopSounds> desktopSounds_;
    // What a simulated drag carries (the control socket's "dragFiles");
    // real drags tell the island's window themselves.
    std::unique_ptr<platform::SimPasteboard> dragPasteboard_;
    // Sending to nearby devices: recorded (the control socket's "airDrop").
    std::unique_ptr<platform::SimSharing> sharing_;
    // Files by name: the home folder searched.
    std::unique_ptr<platform::FolderFileSearch> fileSearch_;
    // What the song page hears: catalogue songs played to the simulated
    // microphone through the control socket.
    std::unique_ptr<platform::SimSongRecognition> songRecognition_;
    std::set<std::string> songsAdded_;
    // The quick settings' switches. On the desktop, keep-awake also holds
    // the real machine awake through the login manager.
    std::unique_ptr<platform::SimWiFi> wifi_;
    std::unique_ptr<platform::SimSystemControls> systemControls_;
    // Keep-awake is real: the login manager's inhibitor over the system bus.
    std::unique_ptr<platform::dbus::Bus> systemBus_;
    std::unique_ptr<platform::PowerAssertions> logind_;
    std::unique_ptr<platform::SimPowerAssertions> powerAssertions_;
    // Audio process objects of the applications the "microphone" event made record.
    static constexpr uint32_t kFirstAudioProcess = 0x7000;
    std::map<std::string, uint32_t> microphoneProcesses_;
    uint32_t microphone_ = 0;
    rt::Subscriptions subscriptions_;
    // The update framework, driven through the control socket, and the
    // update host. The framework runs only inside an installed application,
    // so the host sees the application as the simulated Mac has it
    // installed.
    std::unique_ptr<platform::SimBundle> installedBundle_;
    std::unique_ptr<platform::SimSoftwareUpdate> softwareUpdate_;
    std::unique_ptr<statusitem::Updater> updater_;
    // The creator tools' camera, microphone and screen capture.
    std::unique_ptr<platform::SimCapture> simCapture_;
    std::unique_ptr<platform::SimScreenCapture> simScreenCapture_;
    std::unique_ptr<platform::X11ScreenCapture> x11ScreenCapture_;
    std::unique_ptr<platform::DesktopCapture> desktopCapture_;
    // The teleprompter's voice following: what the capture's microphone
    // hears (the desktop's own, or the simulated ones the control socket
    // plays sound into), recognised by PocketSphinx where its model is
    // installed; by the simulated recogniser outside the running
    // application.
    std::unique_ptr<platform::MicrophoneAudio> microphoneAudio_;
    std::unique_ptr<platform::SpeechRecognition> speech_;
};

// The "island" control event: the island's state as a reply, so a person or
// a test driving the running application sees what it shows.
void addIslandControlEvents(platform::SimControl& control, island::IslandController& island);

}  // namespace entry
