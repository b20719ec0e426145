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
#include <filesystem>
#include <map>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/AgentMonitor.h"
#include "app/StatusStyle.h"
#include "devices/BatteryReader.h"
#include "devices/BluetoothMonitor.h"
#include "devices/MicrophoneUsers.h"
#include "hub/HubIsland.h"
#include "hub/HubScrollGesture.h"
#include "hub/HubState.h"
#include "focus/FocusMonitor.h"
#include "island/IslandModel.h"
#include "island/SliderDragState.h"
#include "notifications/NotificationIsland.h"
#include "notifications/NotificationMonitor.h"
#include "notifications/SystemBannerWatcher.h"
#include "controller/IslandPanel.h"
#include "media/NowPlayingMonitor.h"
#include "platform/EventMonitors.h"
#include "platform/Services.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "statusitem/UpdateFlow.h"
#include "statusitem/WhatsNew.h"
#include "rt/SerialQueue.h"
#include "tools/AppIndex.h"
#include "watchers/EnergySampler.h"
#include "tools/TimerController.h"

namespace app {
class SettingsStore;
}
namespace platform {
struct Screen;
}  // namespace platform
namespace quicksettings {
class QuickSettings;
}
namespace watchers {
class DownloadMonitor;
class NetworkUsageMonitor;
class PrivacyMonitor;
class ScreenshotThumbnails;
class ScreenshotWatcher;
class SpeedTest;
class WeatherMonitor;
}  // namespace watchers
namespace focus {
class CalendarMonitor;
class FocusControlCenter;
class FocusMonitor;
class FocusShortcuts;
class FocusToggler;
class FocusShortcutInstaller;
class FullDiskAccessHelper;
}  // namespace focus
namespace agents {
class AgentMonitor;
class AgentPromptModel;
class AgentQuestionState;
class AgentServer;
class AgentSummarizer;
}  // namespace agents
namespace tools {
class ClipboardPickerModel;
class ClipboardStore;
struct ClipboardItem;
class GlobalHotKey;
class HotKeyTable;
class AppIndex;
class SearchModel;
struct SearchCommand;
class ShortcutsIndex;
class ShelfStore;
struct ShelfDropState;
}  // namespace tools
namespace devices {
class SystemAudioMeter;
class BatteryMonitor;
class BrightnessMonitor;
class KeyboardMonitor;
class MicModePanelState;
class MicrophoneUseStore;
class MicrophoneUsers;
class VolumeMonitor;
}  // namespace devices
namespace creator {
class PrompterModel;
}  // namespace creator

namespace media {
class GenreLookup;
class LyricsStore;
class MediaAppControl;
class NowPlayingMonitor;
class NowPlayingPanelState;
class SongRecognizer;
}  // namespace media

namespace statusitem {
class Updater;
}
namespace creator {
class CreatorRecorder;
class EdgeLight;
class MirrorCamera;
class RecordedPrompter;
}  // namespace creator

namespace island {

class FullscreenDetector;
class IslandGlow;
class LockScreenSpace;
class ScreenLockMonitor;

class IslandController {
public:
    // The platform the island lives on, and what the application around it
    // lends the island; all outlive the controller.
    struct Services : platform::Services {
        Services(const platform::Services& platform, app::SettingsStore& store)
            : platform::Services(platform), store(store) {}

        app::SettingsStore& store;
        // The application's countdown and stopwatch (the delegate's); none:
        // the controller keeps one of its own.
        tools::TimerController* timers = nullptr;
        // The update host (the delegate's); none: no update card, no update
        // row and no update debug command.
        statusitem::Updater* updater = nullptr;
        // The application's battery monitor (the delegate's, which the
        // status item shares); none: the controller keeps one of its own.
        devices::BatteryMonitor* battery = nullptr;
        // Starts the now-playing helper; none: perl with the application's
        // environment.
        media::HelperLauncher nowPlayingLauncher = {};
        // The installed applications the search lists, asked on a worker
        // thread; none: the application bundles of the usual folders.
        std::function<std::vector<tools::AppIndex::App>()> installedApplications = {};
        // The application a process is, for the energy list (asked on the
        // sampling thread) and for a camera's holder the workspace does not
        // list (on the main thread); none: the bundle holding its executable.
        std::function<std::optional<watchers::EnergySampler::Application>(int)> processApplication = {};
        // Whether the system keeps the Desktop, Documents and Downloads
        // folders from applications until the user lets them in (the Mac);
        // a Linux desktop guards none, so the screenshot folder is watched
        // without asking.
        bool userFoldersGuarded = true;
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
    // Restarts the application (the Full Disk Access guide's hint); the
    // application delegate sets it.
    std::function<void()> relaunch = [] {};
    // Offers to hide the system's notification banners (the banner guide);
    // the application delegate sets it. The controller calls it at most once
    // per "notificationBannerGuideShown" flag, which the guide sets.
    std::function<void()> showBannerGuide = [] {};

    // The application is quitting (a quit, a logout, SIGTERM): what is
    // counted or copied but not yet written is written now.
    void applicationWillTerminate();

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
    // Opens the status item's menu from the hub's header, where the desktop
    // has no tray to show the item in; empty where it does.
    std::function<void()> openStatusMenu;
    const std::optional<devices::BatterySnapshot>& lastBattery() const { return last_; }
    std::optional<rt::MonoTime> chargingGlowUntil() const { return chargingGlowUntil_; }
    devices::BrightnessMonitor& brightness() { return *brightness_; }
    devices::KeyboardMonitor& keyboard() { return *keyboard_; }
    devices::BluetoothMonitor& bluetooth() { return *bluetooth_; }
    devices::MicrophoneUsers& microphoneUsers() { return *microphoneUsers_; }
    devices::MicModePanelState& micPanel() { return *micPanel_; }
    agents::AgentMonitor& agents() { return *agents_; }
    media::NowPlayingMonitor& nowPlaying() { return *nowPlaying_; }
    media::NowPlayingPanelState& nowPlayingPanel() { return *nowPlayingPanel_; }
    media::MediaAppControl& mediaControl() { return *mediaControl_; }
    media::LyricsStore& lyrics() { return *lyrics_; }
    media::SongRecognizer& song() { return *song_; }
    FullscreenDetector& fullscreen() { return *fullscreen_; }
    ScreenLockMonitor& screenLock() { return *screenLock_; }
    LockScreenSpace& lockScreenSpace() { return *lockSpace_; }
    watchers::ScreenshotWatcher& screenshots() { return *screenshots_; }
    watchers::DownloadMonitor& downloads() { return *downloads_; }
    watchers::PrivacyMonitor& privacy() { return *privacy_; }
    watchers::NetworkUsageMonitor& network() { return *network_; }
    watchers::SpeedTest& speedTest() { return *speedTest_; }
    watchers::WeatherMonitor& weather() { return *weather_; }
    quicksettings::QuickSettings& quickSettings() { return *quickSettings_; }
    focus::CalendarMonitor& calendar() { return *calendar_; }
    focus::FocusMonitor& focus() { return *focus_; }
    focus::FocusToggler& focusToggler() { return *focusToggler_; }
    focus::FocusShortcuts& focusShortcuts() { return *focusShortcuts_; }
    // The one installer of the Focus shortcuts (the settings row's).
    focus::FocusShortcutInstaller& focusShortcutInstaller() { return *focusShortcutInstaller_; }
    focus::FullDiskAccessHelper& fullDiskAccess() { return *fullDiskAccess_; }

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
    // Whether `pointer` is on what the island shows (its bubble included).
    bool pointerOverIsland(rt::Point pointer) const;
    // The island changed its size: the panel takes the clicks where it now
    // is, also under a pointer that rests.
    void followIslandUnderPointer();
    // Where the panel hugs the island: its window to the island's bounds as
    // they change (at once when they grow, once the island has settled when
    // they shrink).
    void fitPanelToIsland();
    rt::Rect panelRoom_;
    std::optional<rt::Rect> panelFit_;
    rt::WorkItem panelShrink_;
    // The island's place and whether it showed, when the panel last
    // followed them.
    std::optional<std::pair<rt::Rect, bool>> pointerIsland_;
    IslandDragResult handleIslandDrag(const platform::Event& event);
    bool canDragDismiss() const;
    void collapseIsland();
    bool handleScroll(const platform::Event& event);
    void tapIsland();

    // --- Visibility and lock
    // A fullscreen application in front leaves the island shown: the screen
    // is locked, a request waits, or the search or clipboard panel shows.
    bool shownOverFullscreen() const;
    bool islandHidden() const;
    void updatePanelVisibility();
    void applyScreenLock();

    // --- Hub slot
    void toggleHub();
    void closeHub();
    bool hubStaysOpen() const;
    island::IslandActivity hubActivity();
    void refreshHubSections();
    void prewarmHub();
    void openHubPage(hub::HubState::Page page);
    // The teleprompter: runs on the island from the hub's prompter page
    // (recording at once when asked) and goes back to that page.
    void startPrompter(bool record);
    void backFromPrompter();
    // The teleprompter runs on the island (in the hub's slot).
    bool prompterRunning() const;
    island::IslandActivity prompterActivity();
    creator::PrompterModel& prompter() { return *prompter_; }
    // The hub's clear button: remembers the newest listed notification so
    // the hub lists only newer ones, and empties the list.
    void clearHubNotifications();
    hub::HubState& hubState() { return *hubState_; }
    // Off-screen renders of the hub so far.
    int hubPrewarms() const { return hubPrewarms_; }

    // --- Clipboard, hot keys, shelf, timers
    tools::ClipboardStore& clipboard() { return *clipboard_; }
    tools::ShelfStore& shelf() { return *shelf_; }
    tools::ShelfDropState& shelfDrop() { return *shelfDrop_; }
    tools::TimerController& timers() { return *timers_; }
    tools::ClipboardPickerModel* clipboardPicker() { return clipboardPicker_.get(); }
    const tools::GlobalHotKey* clipboardHotKey() const { return clipboardHotKey_.get(); }
    const tools::GlobalHotKey* searchHotKey() const { return searchHotKey_.get(); }
    // Whether the process may send keystrokes to other applications.
    std::function<bool()> accessibilityTrusted = [] { return true; };
    void registerClipboardShortcut(app::ClipboardShortcut shortcut);
    void registerSearchShortcut(app::SearchShortcut shortcut);
    // The chosen shortcut's keys are held by another application, so it is
    // not registered (the settings window says so beside it). The island
    // says so once per combination.
    rt::Published<bool> clipboardShortcutTaken{false};
    rt::Published<bool> searchShortcutTaken{false};
    void toggleClipboardPicker();
    void chooseClipboardItem(const tools::ClipboardItem& item);
    void toggleSearch();
    std::vector<tools::SearchCommand> searchCommands();
    tools::SearchModel* searchModel() { return searchModel_.get(); }
    // Where the search panel's rows take their icons from.
    const platform::Workspace& workspace() const { return s_.workspace; }
    void updateTimer(const tools::TimerController::TimerState& state);
    void updateStopwatch(const tools::TimerController::StopwatchState& state);
    void handleFileDrag(rt::Point pointer);
    // A drag of the desktop's drag-and-drop moves over the panel carrying
    // these files.
    void fileDragOverPanel(bool offersFiles, rt::Point pointer);
    void endFileDrag();
    void openShelfDrop();
    void shelfDropped(const std::vector<std::string>& files);
    void shelfDropUnread();
    bool fileDragActive() const { return fileDragActive_; }

    // --- Handlers
    void handle(const devices::BatterySnapshot& snapshot);
    void volumeChanged();
    void brightnessChanged();
    void keyboardBacklightChanged();
    void inputSourceChanged();
    void bluetoothChanged(const devices::BluetoothMonitor::Event& event);
    // The application's own microphone use ("mirror", "song") is not
    // reported; it is let go 2 s after it ends.
    void ignoreOwnMicrophone(const std::string& reason, bool on);
    bool isMicrophoneTarget(rt::Point point) const;
    void openMicPanel();

    // --- Calendar and Focus
    void updateCalendar();
    void endCalendar();
    void dismissCalendarEvent();
    void focusChanged(const focus::FocusMonitor::Event& event);
    void toggleFocus(const focus::FocusMonitor::Mode& mode);
    const std::optional<std::string>& calendarShownID() const { return calendarShownID_; }
    // --- Notifications
    notifications::NotificationMonitor& notifications() { return *notifications_; }
    notifications::SystemBannerWatcher& banners() { return *banners_; }
    // True when the island took it (shown, or brought to the alert it raised).
    bool notificationArrived(const notifications::NotificationMonitor::Item& item,
                             bool fromBanner, std::function<void()> onReply);
    void bannerAppeared(const notifications::SystemBannerWatcher::Banner& banner);
    void startReply(platform::AXElement element,
                    const notifications::NotificationMonitor::Item& item);
    // The reply form for a notification of the desktop's service that
    // offers an inline reply.
    void startDesktopReply(const notifications::NotificationMonitor::Item& item);
    void sendReply(const std::string& text);
    void endReply(bool cancelled);
    bool replyInProgress() const { return replySession_ != nullptr; }
    std::shared_ptr<notifications::ReplyModel> replyModel() const;
    // --- Agents on the island
    void updateAgents();
    void agentEvent(const agents::AgentMonitor::Event& event);
    void showDone(const agents::AgentMonitor::Session& session);
    void startAgentPrompt(const agents::AgentMonitor::Session& session);
    void sendAgentPrompt(const std::string& text);
    void endAgentPrompt();
    // The open follow-up prompt's model, if any.
    std::shared_ptr<agents::AgentPromptModel> agentPromptModel() const {
        return agentPrompt_ ? agentPrompt_->model : nullptr;
    }

    // --- Creator tools
    creator::MirrorCamera& mirror() { return *mirror_; }
    creator::EdgeLight& edgeLight() { return *edgeLight_; }
    // Made during construction, kept for the island's life.
    creator::CreatorRecorder& recorder();

    // --- Activity watchers
    void updateScreenshotWatcher();
    bool screenshotFolderNeedsApproval() const;
    void screenshotTaken(const std::filesystem::path& file);
    // The screenshot alert's trash button: the alert goes once the file is
    // in the trash; where it could not be moved, the island says so.
    void trashScreenshot(const std::filesystem::path& file);
    void downloadFinished(const std::filesystem::path& file, bool airDrop);
    void privacyStarted();
    void updatePrivacy();
    // The screenshot alert's copy and shelve buttons (set by the tools).
    std::function<void(const std::filesystem::path&)> copyScreenshot = [](const std::filesystem::path&) {};
    std::function<void(const std::filesystem::path&)> shelveFile = [](const std::filesystem::path&) {};

    // --- Updates and what's new
    // Shows the what's-new card in the hub slot 2.5 s later, unless the hub
    // slot is taken by then.
    void showWhatsNew(const std::string& version, const std::vector<statusitem::WhatsNewItem>& items);
    void updatePhaseChanged(const statusitem::UpdateFlow::Phase& phase);
    IslandActivity updateActivity(const std::string& id);
    static IslandActivity updateMessage(const std::string& title, const std::string& detail,
                                        const std::string& symbol, const ui::Color& tint);

private:
    void construct();
    void subscribeUpdateRows();
    platform::Icon applicationIcon() const;
    void step(const char* name) { steps_.push_back(name); }
    void refreshAgentHooks();
    void installMouseMonitors();
    // A screenshot's alert, once its thumbnail is made (or could not be).
    void showScreenshot(const std::filesystem::path& file, std::optional<QImage> thumbnail);
    rt::Rect islandRect() const;
    void updateAttention();
    // --- Media on the island
    void updateNowPlaying(const std::optional<media::NowPlayingMonitor::Media>& media, bool enabled);
    IslandActivity nowPlayingActivity();
    void showNowPlayingBriefly();
    void pauseOthers(const std::set<std::string>& bundleIDs);
    void updateMusicGlow();
    void updateClawdMusic(const std::optional<media::NowPlayingMonitor::Media>& media, bool enabled);
    void startMediaRows();
    void applyCaptureSharing(bool hideFromCapture);
    void logHubTimings(rt::MonoTime t0, rt::MonoTime t1, rt::MonoTime t2);
    bool handleHubScroll(const platform::Event& event, bool inside);
    void constructTools();
    void constructQuickSettings();
    void subscribeClipboardRows();
    void subscribeTimerRows();
    void showClipboardPicker();
    void makePanelKey();
    // Runs what a hot key asks for with the time of its press at hand.
    void byHotKey(const std::function<void()>& action);
    bool panelOpeningBlocked() const;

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
    std::unique_ptr<devices::BatteryMonitor> ownBattery_;
    devices::BatteryMonitor* battery_ = nullptr;
    std::optional<devices::BatterySnapshot> last_;
    std::optional<rt::MonoTime> chargingGlowUntil_;

    // --- Brightness
    std::unique_ptr<devices::BrightnessMonitor> brightness_;

    // --- Keyboard
    std::unique_ptr<devices::KeyboardMonitor> keyboard_;
    // The pending removal of the input-source activity.
    rt::WorkItem inputSourceWork_;

    // --- Bluetooth
    std::unique_ptr<devices::BluetoothMonitor> bluetooth_;

    // --- Microphone
    // Who uses the microphone, as the privacy monitor reports it.
    std::unique_ptr<devices::MicrophoneUseStore> microphoneUsers_;
    std::unique_ptr<devices::MicModePanelState> micPanel_;
    // The pending releases of the application's own microphone reasons.
    std::map<std::string, rt::WorkItem> microphoneRelease_;

    // --- Coding agents
    std::unique_ptr<agents::AgentServer> agentServer_;
    std::unique_ptr<agents::AgentMonitor> agents_;
    std::unique_ptr<agents::AgentSummarizer> summarizer_;

    // --- Calendar and Focus
    std::unique_ptr<focus::CalendarMonitor> calendar_;
    std::unique_ptr<focus::FocusMonitor> focus_;
    std::shared_ptr<platform::CommandLineTool> networkQualityTool_;
    std::shared_ptr<platform::CommandLineTool> shortcutsTool_;
    std::unique_ptr<focus::FocusShortcuts> focusShortcuts_;
    std::unique_ptr<focus::FocusShortcutInstaller> focusShortcutInstaller_;
    std::unique_ptr<focus::FocusToggler> focusToggler_;
    std::unique_ptr<focus::FocusControlCenter> focusControlCenter_;
    // The Full Disk Access guide (the process has one; the island owns it).
    std::unique_ptr<focus::FullDiskAccessHelper> fullDiskAccess_;
    std::optional<std::string> calendarShownID_;
    std::optional<std::string> calendarEventID_;
    std::set<std::string> calendarAlerted_;
    std::set<std::string> calendarDismissed_;
    rt::Timer calendarTimer_;
    void constructCalendarAndFocus();
    std::unique_ptr<focus::FullDiskAccessHelper> makeFullDiskAccessHelper();
    // --- Notifications
    struct ShownBanner {
        std::string app;
        std::string title;
        rt::MonoTime at;
    };
    struct BannerOnIsland {
        std::string app;
        std::string title;
        std::function<void()> onReply;
    };
    struct ReplySession;
    void sendAttempt(std::shared_ptr<ReplySession> session, std::string text,
                     std::shared_ptr<int> attempts);
    void openSender(const notifications::NotificationMonitor::Item& item);
    // A desktop notification's click: its default action, else its
    // application.
    std::function<void()> desktopClick(const notifications::NotificationMonitor::Item& item);
    std::function<void()> desktopReply(const notifications::NotificationMonitor::Item& item);
    notifications::NotificationIsland::Context notificationContext();
    std::unique_ptr<notifications::NotificationMonitor> notifications_;
    std::unique_ptr<notifications::SystemBannerWatcher> banners_;
    std::vector<ShownBanner> shownFromBanner_;
    std::optional<BannerOnIsland> bannerOnIsland_;
    std::shared_ptr<ReplySession> replySession_;
    // The newest notification that came while a reply was open, shown
    // once the reply is over.
    struct HeldNotification {
        notifications::NotificationMonitor::Item item;
        bool fromBanner = false;
        std::function<void()> onReply;
    };
    std::optional<HeldNotification> heldNotification_;
    rt::WorkItem bannerGuideWork_;
    // --- Now playing (media)
    std::unique_ptr<media::NowPlayingMonitor> nowPlaying_;
    // --- Agents on the island
    struct AgentPrompt {
        std::string sessionID;
        std::shared_ptr<agents::AgentPromptModel> model;
    };
    std::optional<AgentPrompt> agentPrompt_;
    // At most the state of the request in the request slot.
    std::map<std::string, std::shared_ptr<agents::AgentQuestionState>> questionStates_;
    // Finished sessions whose alert waits for a summary.
    std::map<std::string, rt::WorkItem> pendingDone_;
    // --- Hub
    std::unique_ptr<hub::HubState> hubState_;
    hub::HubScrollGesture hubGesture_;
    int hubPrewarms_ = 0;

    // --- Activity watchers
    std::unique_ptr<watchers::PrivacyMonitor> privacy_;
    std::unique_ptr<watchers::WeatherMonitor> weather_;
    std::unique_ptr<watchers::ScreenshotWatcher> screenshots_;
    std::unique_ptr<watchers::ScreenshotThumbnails> screenshotThumbnails_;
    std::unique_ptr<watchers::DownloadMonitor> downloads_;
    std::unique_ptr<watchers::NetworkUsageMonitor> network_;
    std::unique_ptr<watchers::SpeedTest> speedTest_;
    rt::Timer screenshotFolderTimer_;
    // --- Clipboard, hot keys, shelf, timers
    std::unique_ptr<tools::ClipboardStore> clipboard_;
    std::unique_ptr<tools::HotKeyTable> hotKeyTable_;
    std::unique_ptr<tools::GlobalHotKey> clipboardHotKey_;
    std::unique_ptr<tools::GlobalHotKey> searchHotKey_;
    // Combinations whose failure the island has told.
    std::set<std::string> takenShortcutsTold_;
    uint32_t hotKeyPressTime_ = 0;
    void tellShortcutTaken(const std::string& title, const std::string& label);
    std::shared_ptr<tools::ClipboardPickerModel> clipboardPicker_;
    rt::Subscriptions clipboardPickerChanges_;
    std::unique_ptr<tools::AppIndex> appIndex_;
    std::unique_ptr<tools::ShortcutsIndex> shortcutsIndex_;
    std::shared_ptr<tools::SearchModel> searchModel_;
    rt::Subscriptions searchChanges_;
    std::unique_ptr<tools::ShelfStore> shelf_;
    std::unique_ptr<tools::ShelfDropState> shelfDrop_;
    std::unique_ptr<tools::TimerController> ownTimers_;
    tools::TimerController* timers_ = nullptr;
    // Whether the drag pasteboard newly holds files (judged once per drag).
    bool dragPasteboardCarriesFiles();
    bool fileDragActive_ = false;
    long dragChangeCount_ = 0;
    std::unique_ptr<media::NowPlayingPanelState> nowPlayingPanel_;
    std::unique_ptr<media::MediaAppControl> mediaControl_;
    std::unique_ptr<media::LyricsStore> lyrics_;
    std::unique_ptr<media::GenreLookup> genres_;
    std::unique_ptr<media::SongRecognizer> song_;
    // --- The teleprompter (creator): one model for the island's life.
    std::unique_ptr<platform::MicrophoneAudio> noMicrophone_;
    std::unique_ptr<creator::PrompterModel> prompter_;
    void constructPrompter();
    rt::WorkItem pauseWork_;
    rt::WorkItem briefWork_;
    std::optional<std::string> nowPlayingKey_;
    bool nowPlayingWasPlaying_ = false;
    rt::WorkItem audioMeterStop_;

    // Kept pictures of what the island showed before it collapsed (an
    // expanded player's glow, the hub's pages) go once it has settled
    // smaller: only what the frames since asked for stays.
    void releaseImagesAfterCollapse();
    IslandModel::Presentation imagesPresentation_ = IslandModel::Presentation::hidden;
    rt::WorkItem imagesRelease_;

    // --- Updates and what's new
    rt::WorkItem whatsNewWork_;
    // The update alert on the island is a message, not the card.
    bool updateMessageShown_ = false;

    // --- Quick settings
    std::unique_ptr<quicksettings::QuickSettings> quickSettings_;

    // --- Creator tools
    std::unique_ptr<creator::MirrorCamera> mirror_;
    std::unique_ptr<creator::EdgeLight> edgeLight_;
    // The teleprompter as the recorder drives it (outlives the recorder).
    std::unique_ptr<creator::RecordedPrompter> recordedPrompter_;
    std::unique_ptr<creator::CreatorRecorder> recorder_;
    // The delayed release of the camera-in-use suppression.
    rt::WorkItem mirrorRelease_;
    void constructCreator();
    void recordingSaved(const std::filesystem::path& file);

    rt::Subscriptions subscriptions_;
    std::vector<rt::Subscription> observers_;
    rt::WorkItem prewarm_;
    // The hub's notification reads, made on first opening. Last, so that it
    // goes first: its destruction waits for a read under way.
    std::unique_ptr<rt::SerialQueue> hubReads_;
};

}  // namespace island
