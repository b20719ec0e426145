#pragma once
// The single object at the centre of the island: it owns the panel, the
// model and every monitor, builds and starts them in a fixed order, and
// turns their published state and events into activities for the model.
//
// Main thread only. Every subscription, callback, observer and delayed step
// holds the controller weakly (rt::Lifetime): once the controller is gone
// they do nothing. Releasing the controller cancels its subscriptions and
// stops nothing else.
//
// Each subsystem has one marked place in the construction
// (IslandController.cpp) for its steps and subscription rows, and one in this
// class for its members.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devices/BatteryReader.h"
#include "island/IslandModel.h"
#include "island/controller/IslandPanel.h"
#include "island/SliderDragState.h"
#include "media/NowPlayingMonitor.h"
#include "platform/EventMonitors.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace app {
class SettingsStore;
}
namespace platform {
class Audio;
class AudioTaps;
class Bundle;
class Defaults;
class Displays;
class DistributedNotifications;
class Folders;
class Power;
class Keyboard;
class HttpClient;
class ScriptRunner;
class Screens;
class SystemInfo;
class WindowServer;
class Workspace;
struct Screen;
}  // namespace platform
namespace agents {
class AgentMonitor;
class AgentServer;
class AgentSummarizer;
}  // namespace agents
namespace devices {
class SystemAudioMeter;
class BatteryMonitor;
class BrightnessMonitor;
class KeyboardMonitor;
class VolumeMonitor;
}  // namespace devices
namespace media {
class GenreLookup;
class LyricsStore;
class MediaAppControl;
class NowPlayingMonitor;
class NowPlayingPanelState;
}  // namespace media

namespace island {

class FullscreenDetector;
class IslandGlow;
class LockScreenSpace;
class ScreenLockMonitor;

class IslandController {
public:
    // The platform the island lives on; all outlive the controller.
    struct Services {
        rt::MainLoop& loop;
        app::SettingsStore& store;
        platform::Screens& screens;
        platform::EventMonitors& events;
        platform::WindowServer& windowServer;
        platform::DistributedNotifications& distributed;
        platform::Workspace& workspace;
        platform::Audio& audio;
        platform::Displays& displays;
        platform::Keyboard& keyboard;
        platform::SystemInfo& system;
        platform::Defaults& defaults;
        platform::Bundle& bundle;
        platform::Folders& folders;
        platform::AudioTaps& audioTaps;
        platform::Power& power;
        // This process, as the workspace names it.
        int processIdentifier = 0;
        // Scripts to players and browsers (media).
        platform::ScriptRunner& scripts;
    };

    enum class HubKind { features, microphone, shelfDrop, clipboard, prompter, search };

    enum class IslandDragResult { pass, swallow, releaseOutside };

    struct IslandDrag {
        struct Sample {
            double time = 0;
            double y = 0;
        };
        rt::Point start;
        std::vector<Sample> samples;
        bool active = false;
    };

    explicit IslandController(Services services);
    ~IslandController();
    IslandController(const IslandController&) = delete;
    IslandController& operator=(const IslandController&) = delete;

    // Opens the settings window; the application delegate sets it.
    std::function<void()> openSettings = [] {};

    // --- Read access for the application and for tests.
    IslandModel& model() { return *model_; }
    IslandPanel& panel() { return *panel_; }
    IslandGlow& glow() { return *glow_; }
    SliderDragState& sliders() { return sliders_; }
    devices::VolumeMonitor& volume() { return *volume_; }
    // Made on first access.
    devices::SystemAudioMeter& audioMeter();
    // Started by the application at launch, not by the controller.
    devices::BatteryMonitor& battery() { return *battery_; }
    const std::optional<devices::BatterySnapshot>& lastBattery() const { return last_; }
    std::optional<rt::MonoTime> chargingGlowUntil() const { return chargingGlowUntil_; }
    devices::BrightnessMonitor& brightness() { return *brightness_; }
    devices::KeyboardMonitor& keyboard() { return *keyboard_; }
    agents::AgentMonitor& agents() { return *agents_; }
    media::NowPlayingMonitor& nowPlaying() { return *nowPlaying_; }
    media::NowPlayingPanelState& nowPlayingPanel() { return *nowPlayingPanel_; }
    media::MediaAppControl& mediaControl() { return *mediaControl_; }
    media::LyricsStore& lyrics() { return *lyrics_; }
    platform::HttpClient& http() { return *http_; }
    FullscreenDetector& fullscreen() { return *fullscreen_; }
    ScreenLockMonitor& screenLock() { return *screenLock_; }
    LockScreenSpace& lockScreenSpace() { return *lockSpace_; }

    bool hasNotch() const { return hasNotch_; }
    std::optional<uint32_t> islandDisplayID() const { return islandDisplayID_; }
    double centerX() const { return centerX_; }
    double screenTop() const { return screenTop_; }
    rt::Rect notchRect() const { return notchRect_; }
    bool panelHidden() const { return panelHidden_; }
    bool hiddenForFullscreen() const { return hiddenForFullscreen_; }
    bool suppressHover() const { return suppressHover_; }
    std::optional<HubKind> hubKind() const { return hubKind_; }
    const std::vector<std::string>& constructionSteps() const { return steps_; }

    // --- Geometry
    void layout();
    // The same with this placement instead of the stored one.
    void layout(const std::string& placement);
    std::optional<platform::Screen> islandScreen() const;
    std::optional<platform::Screen> screenUnderMouse() const;
    bool hasSystemIsland(const platform::Screen& screen) const;
    void followScreen();

    // --- Pointer
    void handleMouse(const platform::Event& event);
    void updateHover(rt::Point point);
    std::optional<rt::Rect> bubbleRect() const;
    IslandDragResult handleIslandDrag(const platform::Event& event);
    bool canDragDismiss() const;
    void collapseIsland();
    bool handleScroll(const platform::Event& event);
    void tapIsland();

    // --- Visibility and lock
    bool islandHidden() const;
    void updatePanelVisibility();
    void applyScreenLock();

    // --- Hub slot (the hub's own pages come with the hub)
    void toggleHub();
    void closeHub();
    bool hubStaysOpen() const;

    // --- Handlers
    void handle(const devices::BatterySnapshot& snapshot);
    void volumeChanged();
    void brightnessChanged();
    void keyboardBacklightChanged();
    void inputSourceChanged();

private:
    void construct();
    void step(const char* name) { steps_.push_back(name); }
    void refreshAgentHooks();
    void installMouseMonitors();
    rt::Rect islandRect() const;
    void updateAttention();
    // --- Media on the island
    void updateNowPlaying(const std::optional<media::NowPlayingMonitor::Media>& media, bool enabled);
    IslandActivity nowPlayingActivity();
    void showNowPlayingBriefly();
    void pauseOthers(const std::set<std::string>& bundleIDs);
    void updateMusicGlow();
    void startMediaRows();
    void applyCaptureSharing(bool hideFromCapture);
    bool prompterRunning() const;

    Services s_;
    rt::Lifetime lifetime_;
    std::vector<std::string> steps_;

    // --- Island core
    std::unique_ptr<IslandModel> model_;
    std::unique_ptr<IslandGlow> glow_;
    SliderDragState sliders_;
    std::unique_ptr<FullscreenDetector> fullscreen_;
    bool hiddenForFullscreen_ = false;
    std::unique_ptr<ScreenLockMonitor> screenLock_;
    std::unique_ptr<LockScreenSpace> lockSpace_;
    std::unique_ptr<IslandPanel> panel_;
    bool panelHidden_ = false;
    std::optional<HubKind> hubKind_;

    // Geometry.
    bool hasNotch_ = false;
    std::optional<uint32_t> islandDisplayID_;
    rt::WorkItem screenMove_;
    double centerX_ = 0;
    double screenTop_ = 0;
    rt::Rect notchRect_;
    std::optional<uint32_t> islandLayoutLogged_;

    // Pointer.
    rt::WorkItem hoverWork_;
    bool suppressHover_ = false;
    std::vector<platform::EventMonitors::Token> eventMonitors_;
    rt::WorkItem phaselessSettle_;
    std::optional<IslandDrag> islandDrag_;

    // --- Audio and device indicators
    std::unique_ptr<devices::VolumeMonitor> volume_;
    std::unique_ptr<devices::SystemAudioMeter> audioMeter_;

    // --- Battery
    std::unique_ptr<devices::BatteryMonitor> battery_;
    std::optional<devices::BatterySnapshot> last_;
    std::optional<rt::MonoTime> chargingGlowUntil_;

    // --- Brightness
    std::unique_ptr<devices::BrightnessMonitor> brightness_;

    // --- Keyboard
    std::unique_ptr<devices::KeyboardMonitor> keyboard_;
    // The pending removal of the input-source activity.
    rt::WorkItem inputSourceWork_;

    // --- Coding agents
    std::unique_ptr<agents::AgentServer> agentServer_;
    std::unique_ptr<agents::AgentMonitor> agents_;
    std::unique_ptr<agents::AgentSummarizer> summarizer_;

    // --- Now playing (media)
    std::unique_ptr<platform::HttpClient> http_;
    std::unique_ptr<media::NowPlayingMonitor> nowPlaying_;
    std::unique_ptr<media::NowPlayingPanelState> nowPlayingPanel_;
    std::unique_ptr<media::MediaAppControl> mediaControl_;
    std::unique_ptr<media::LyricsStore> lyrics_;
    std::unique_ptr<media::GenreLookup> genres_;
    rt::WorkItem pauseWork_;
    rt::WorkItem briefWork_;
    std::optional<std::string> nowPlayingKey_;
    bool nowPlayingWasPlaying_ = false;
    rt::WorkItem audioMeterStop_;

    // --- Subsystems still to come add their members here, each under its
    // own heading: Bluetooth, microphone
    // (devices); now playing, lyrics, media control (media); notifications
    // and banners; calendar and Focus; downloads, privacy, screenshots,
    // network, weather (watchers); clipboard, hot keys, search, shelf,
    // timers (tools); mirror, prompter, recorder (creator); quick settings;
    // the hub state; updates.

    rt::Subscriptions subscriptions_;
    std::vector<rt::Subscription> observers_;
    rt::WorkItem prewarm_;
};

}  // namespace island
