#include "controller/IslandController.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "agents/AgentBridge.h"
#include "agents/AgentFigure.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentServer.h"
#include "agents/AgentSetup.h"
#include "agents/AgentSummarizer.h"
#include "app/Log.h"
#include "app/SettingsStore.h"
#include "creator/PrompterModel.h"
#include "platform/MicrophoneAudio.h"
#include "devices/BatteryIsland.h"
#include "devices/BatteryMonitor.h"
#include "devices/BluetoothIsland.h"
#include "devices/BrightnessIsland.h"
#include "creator/CreatorRecorder.h"
#include "creator/EdgeLight.h"
#include "creator/MirrorCamera.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardIsland.h"
#include "devices/KeyboardMonitor.h"
#include "devices/MicModeIsland.h"
#include "devices/MicModes.h"
#include "devices/MicrophoneUsers.h"
#include "devices/SystemAudioMeter.h"
#include "devices/VolumeIsland.h"
#include "rt/ThreadCheck.h"
#include "ui/drawing/KeptImages.h"
#include "devices/VolumeMonitor.h"
#include "focus/CalendarMonitor.h"
#include "focus/FocusControlCenter.h"
#include "focus/FocusShortcutInstaller.h"
#include "focus/FocusShortcuts.h"
#include "platform/CommandLineTool.h"
#include "focus/FocusToggler.h"
#include "focus/FullDiskAccessHelper.h"
#include "island/FullscreenDetector.h"
#include "island/IslandGlow.h"
#include "island/IslandTheme.h"
#include "island/IslandView.h"
#include "island/LockScreenSpace.h"
#include "island/ScreenLockMonitor.h"
#include "media/GenreLookup.h"
#include "media/LyricsStore.h"
#include "platform/LocaleRegion.h"
#include "platform/SystemInfo.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "media/NowPlayingMonitor.h"
#include "quicksettings/QuickSettings.h"
#include "media/SongRecognizer.h"
#include "native/process.h"
#include "notifications/NotificationStore.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/DistributedNotifications.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "rt/SerialQueue.h"
#include "statusitem/Updater.h"
#include "ui/motion/Transaction.h"
#include "tools/AppIndex.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardStore.h"
#include "tools/GlobalHotKey.h"
#include "tools/SearchModel.h"
#include "tools/ShelfStore.h"
#include "tools/ShortcutsIndex.h"
#include "tools/TimerController.h"
#include "watchers/DownloadIsland.h"
#include "watchers/DownloadMonitor.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/PrivacyIsland.h"
#include "watchers/PrivacyMonitor.h"
#include "watchers/ScreenshotIsland.h"
#include "watchers/ScreenshotWatcher.h"
#include "watchers/SpeedTest.h"
#include "watchers/StoredFile.h"
#include "watchers/WeatherMonitor.h"

namespace island {

namespace {

// The default of the application's own executable when the bundle names
// none: where the installed application lives.
constexpr const char* kFallbackExecutable =
    "/Applications/Velka Notch.app/Contents/MacOS/VelkaNotch";
// Information-file entries that move the lyrics and music-search services.
constexpr const char* kLyricsApiBaseKey = "VelkaLyricsAPIBase";
constexpr const char* kMusicSearchBaseKey = "VelkaMusicSearchBase";

// The application of a process the workspace lists no window of (a camera's
// holder on a desktop), as the platform tells it, with its entry's icon.
std::function<std::optional<watchers::PrivacyMonitor::AppInfo>(int)> privacyApplications(
    std::function<std::optional<watchers::EnergySampler::Application>(int)> application,
    platform::Workspace& workspace) {
    if (!application) return {};
    return [application = std::move(application), &workspace](int pid)
               -> std::optional<watchers::PrivacyMonitor::AppInfo> {
        auto app = application(pid);
        if (!app || app->id.empty()) return std::nullopt;
        return watchers::PrivacyMonitor::AppInfo{app->id, app->name, workspace.iconForFile(app->path)};
    };
}

}  // namespace

IslandController::IslandController(Services services) : s_(services) {
    construct();
}

IslandController::~IslandController() = default;

void IslandController::construct() {
    VELKA_MAIN_THREAD(s_.loop);
    auto& loop = s_.loop;
    auto& store = s_.store;
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };

    // 1. The owned objects, in declaration order.
    model_ = std::make_unique<IslandModel>(loop);
    volume_ = std::make_unique<devices::VolumeMonitor>(loop, &s_.audio);
    if (s_.battery) {
        battery_ = s_.battery;
    } else {
        ownBattery_ = std::make_unique<devices::BatteryMonitor>(loop, &s_.power);
        battery_ = ownBattery_.get();
    }
    brightness_ = std::make_unique<devices::BrightnessMonitor>(loop, &s_.displays);
    keyboard_ = std::make_unique<devices::KeyboardMonitor>(loop, &s_.keyboard, &s_.distributed);
    bluetooth_ = std::make_unique<devices::BluetoothMonitor>(loop, &s_.bluetooth, &s_.audio);
    microphoneUsers_ = std::make_unique<devices::MicrophoneUseStore>();
    micPanel_ = std::make_unique<devices::MicModePanelState>(loop, s_.microphoneModes);
    glow_ = std::make_unique<IslandGlow>();
    fullscreen_ = std::make_unique<FullscreenDetector>(loop, s_.screens, s_.windowServer,
                                                       s_.workspace, s_.processIdentifier);
    screenLock_ = std::make_unique<ScreenLockMonitor>(s_.windowServer, s_.distributed);
    lockSpace_ = std::make_unique<LockScreenSpace>(s_.windowServer);
    agentServer_ =
        std::make_unique<agents::AgentServer>(agents::AgentBridge::socketPath(s_.folders), loop);
    agents_ = std::make_unique<agents::AgentMonitor>(*agentServer_, loop, &s_.workspace);
    summarizer_ = std::make_unique<agents::AgentSummarizer>(loop, s_.folders);
    calendar_ = std::make_unique<focus::CalendarMonitor>(loop, s_.calendar);
    if (s_.doNotDisturb)
        focus_ = std::make_unique<focus::FocusMonitor>(loop, *s_.doNotDisturb);
    else
        focus_ = std::make_unique<focus::FocusMonitor>(loop, s_.folders.home());
    // Without the platform's tools the system's are run, where they are.
    networkQualityTool_ = s_.networkQuality;
    if (!networkQualityTool_)
        networkQualityTool_ = std::make_shared<platform::ProcessTool>(watchers::SpeedTest::tool);
    shortcutsTool_ = s_.shortcuts;
    if (!shortcutsTool_)
        shortcutsTool_ = std::make_shared<platform::ProcessTool>(focus::FocusShortcuts::defaultTool);
    focusShortcuts_ = std::make_unique<focus::FocusShortcuts>(*shortcutsTool_);
    focusShortcutInstaller_ = std::make_unique<focus::FocusShortcutInstaller>(
        loop, *focusShortcuts_, s_.workspace, s_.folders.temporary());
    focusControlCenter_ =
        std::make_unique<focus::FocusControlCenter>(loop, s_.accessibility, s_.workspace);
    focusToggler_ =
        std::make_unique<focus::FocusToggler>(loop, *focusShortcuts_, focusControlCenter_->road());
    focusToggler_->setDoNotDisturb(s_.doNotDisturb);
    fullDiskAccess_ = makeFullDiskAccessHelper();
    if (s_.notificationServer)
        notifications_ = std::make_unique<notifications::NotificationMonitor>(
            loop, *s_.notificationServer,
            s_.folders.applicationSupport() / "Velka Notch" / "RecentNotifications.json");
    else
        notifications_ = std::make_unique<notifications::NotificationMonitor>(
            loop, notifications::NotificationStore::forPlatform(s_.system, s_.folders));
    banners_ = std::make_unique<notifications::SystemBannerWatcher>(
        loop, s_.accessibility, s_.workspace, s_.folders.home());
    nowPlaying_ = std::make_unique<media::NowPlayingMonitor>(media::NowPlayingMonitor::Services{
        loop, s_.workspace, s_.bundle, s_.distributed, s_.scripts, s_.nowPlayingLauncher});
    agents::AgentFigure::findCodexIcon(s_.workspace);
    hubState_ = std::make_unique<hub::HubState>();
    privacy_ = std::make_unique<watchers::PrivacyMonitor>(
        loop, watchers::PrivacyMonitor::Platform{
                  s_.cameras, s_.audio, s_.workspace, s_.system, s_.bundle.bundleIdentifier(),
                  [](int pid) { return int(tobrel_responsible_pid(pid)); },
                  privacyApplications(s_.processApplication, s_.workspace)});
    weather_ = std::make_unique<watchers::WeatherMonitor>(
        loop, s_.location, watchers::WeatherMonitor::send(s_.http),
        s_.bundle.information(watchers::WeatherMonitor::hostKey)
            .value_or(watchers::WeatherMonitor::defaultHost),
        watchers::WeatherMonitor::userAgent(s_.bundle.shortVersion()));
    screenshots_ = std::make_unique<watchers::ScreenshotWatcher>(loop, s_.extendedAttributes);
    downloads_ = std::make_unique<watchers::DownloadMonitor>(loop, s_.fileProgress);
    network_ = std::make_unique<watchers::NetworkUsageMonitor>(
        loop,
        watchers::NetworkUsageMonitor::Platform{s_.interfaceCounters, s_.networkPaths, s_.location,
                                                s_.workspace},
        watchers::applicationSupportFolder(s_.folders));
    speedTest_ = std::make_unique<watchers::SpeedTest>(
        loop, watchers::applicationSupportFolder(s_.folders),
        networkQualityTool_);
    constructTools();
    nowPlayingPanel_ = std::make_unique<media::NowPlayingPanelState>();
    mediaControl_ = std::make_unique<media::MediaAppControl>(loop, s_.workspace, s_.scripts);
    media::LyricsStore::Config lyricsConfig;
    // The services' addresses are the bundle's to change (tests point them
    // at a loopback server); without an entry, the public services.
    if (auto base = s_.bundle.information(kLyricsApiBaseKey)) lyricsConfig.apiBase = *base;
    if (const auto version = s_.bundle.shortVersion(); version && !version->empty())
        lyricsConfig.version = *version;
    lyrics_ = std::make_unique<media::LyricsStore>(s_.http, std::move(lyricsConfig));
    media::GenreLookup::Config genreConfig;
    if (auto base = s_.bundle.information(kMusicSearchBaseKey)) genreConfig.base = *base;
    if (auto region = platform::localeRegion(s_.system); !region.empty())
        genreConfig.region = std::move(region);
    genres_ = std::make_unique<media::GenreLookup>(s_.http, std::move(genreConfig));
    song_ = std::make_unique<media::SongRecognizer>(loop, &s_.songRecognition);
    constructPrompter();
    constructQuickSettings();
    mirror_ = std::make_unique<creator::MirrorCamera>(loop, s_.capture, s_.defaults.standard(),
                                                      s_.workspace);
    // (The update host is the delegate's and comes in with the services.)
    step("properties");

    // 2. The panel.
    // The glow breathes at display rate while music plays: it is drawn in a
    // layer of its own behind the island, which then draws only when it
    // changes. The glass island shows the glow through itself, so there
    // the glow stays in the island's own drawing.
    panel_ = std::make_unique<IslandPanel>(loop, s_.events, [this] {
        return IslandView(*model_, IslandTheme::glass() ? glow_.get() : nullptr,
                          lifetime_.guard([this] { tapIsland(); }), lifetime_.guard([this] {
                              if (auto secondary = model_->secondary())
                                  model_->prefer(secondary->id);
                          }))
            .body()
            .padding(ui::Edges::top, model_->headroom());
    });
    panel_->setBackdrop([this] {
        return IslandTheme::glass()
                   ? ui::View()
                   : IslandGlowLayer{*model_, *glow_}.body().padding(ui::Edges::top, model_->headroom());
    });
    panel_->setIgnoresMouseEvents(true);
    // Events on the panel run through the application's local monitors
    // first (the drag that dismisses swallows them).
    panel_->localFilter = [&events = s_.events](const platform::Event& e) {
        return events.dispatchLocal(e);
    };
    panel_->fileDragMoved = lifetime_.guard(
        [this](bool offersFiles, rt::Point p) { fileDragOverPanel(offersFiles, p); });
    panel_->fileDragEnded = lifetime_.guard([this] { endFileDrag(); });
    step("panel");

    // 3. The fallback card: the battery status card (Focus may replace it).
    model_->fallback = devices::BatteryIsland::activity(devices::BatteryIslandEvent::status,
                                                        *battery_, s_.workspace);

    // 4. The hosted island view re-renders with the model and the glow.
    panel_->observe(model_->objectWillChange());
    panel_->observe(glow_->objectWillChange());
    subscriptions_ += model_->objectWillChange().receiveOn(s_.loop).sink(guard([this](rt::Unit) {
        releaseImagesAfterCollapse();
        fitPanelToIsland();
        followIslandUnderPointer();
    }));
    step("hosting view");

    // 5. Geometry, then on screen.
    layout();
    panel_->orderFrontRegardless();
    step("layout");

    // 6. The battery as it was when the island came up.
    last_ = *battery_->snapshot;

    // 7. S1: every battery snapshot, the current one included.
    subscriptions_ += battery_->snapshot.publisher().sink(
        guard([this](const devices::BatterySnapshot& snapshot) { handle(snapshot); }));
    // S2: the theme follows every value; the placement only later changes.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) {
                              IslandTheme::setting = s.islandTheme;
                              return s.islandPlacement;
                          })
                          .removeDuplicates()
                          .dropFirst()
                          // A settings subscriber runs before the store holds the
                          // new record, so the layout takes the new placement from
                          // here rather than reading the store.
                          .sink(guard([this](const std::string& placement) { layout(placement); }));
    // S3: capture exclusion.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.hideFromCapture; })
                          .removeDuplicates()
                          .sink(guard([this](bool hide) { applyCaptureSharing(hide); }));
    // S4: alert duration.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.islandDuration; })
                          .removeDuplicates()
                          .sink(guard([this](double seconds) { model_->alertDuration = seconds; }));
    step("S1-S4");

    // 8. The now-playing helper, then the players' own notifications.
    nowPlaying_->startHelper();
    nowPlaying_->observeMusicAndSpotify();
    step("now playing");

    // 9. Above the lock screen.
    panel_->canBecomeVisibleWithoutLogin = true;

    // 10. C1, S5, then the lock state present at start-up.
    screenLock_->onChange = guard([this](bool) { applyScreenLock(); });
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.islandOnLockScreen; })
                          .removeDuplicates()
                          .dropFirst()
                          .sink(guard([this, &loop](bool) {
                              loop.post(lifetime_.guard([this] { applyScreenLock(); }));
                          }));
    applyScreenLock();
    step("lock");

    // 11. S6-S12, S14, S15: media on the island, its glows and panels.
    startMediaRows();
    // S13: a running meter taps the mix of the output in use, so a new output
    // needs a new tap and aggregate device.
    subscriptions_ += volume_->currentDeviceID.publisher().removeDuplicates().dropFirst().sink(
        guard([this](platform::AudioObjectID) {
            auto& meter = audioMeter();
            if (!meter.isRunning()) return;
            meter.stop();
            meter.start();
        }));
    // S16: the coding agents follow their switch.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.islandAgents; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              if (on) {
                                  agents_->start();
                                  agents_->acceptsRequests = true;
                              } else {
                                  agents_->stop();
                                  agents_->acceptsRequests = false;
                              }
                              updateAgents();
                          }));
    // S17, its summaries half (the banner half comes with the banner
    // watcher).
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) {
                return std::pair<bool, bool>(s.islandAgents && s.agentSummaries,
                                             s.islandAgents && s.silenceClaudeNotifications);
            })
            .removeDuplicates()
            .sink(guard([this](const std::pair<bool, bool>& pair) {
                if (pair.first) {
                    agents_->summarize = [this](const std::string& text, auto done) {
                        summarizer_->summarize(text, std::move(done));
                    };
                } else {
                    agents_->summarize = nullptr;
                }
                banners_->hiddenApps = pair.second
                                           ? std::set<std::string>{"com.anthropic.claudefordesktop",
                                                                   "com.anthropic.claude"}
                                           : std::set<std::string>{};
            }));
    // S18: the list and the request slot follow the sessions and the plan
    // usage; on the loop's next pass, once the monitor holds the new value.
    subscriptions_ += agents_->sessions.publisher()
                          .toUnit()
                          .merge(agents_->usage.publisher().removeDuplicates().toUnit())
                          .receiveOn(loop)
                          .sink(guard([this](const rt::Unit&) { updateAgents(); }));
    // S19: alerts of waiting and finished sessions.
    subscriptions_ += agents_->events.publisher().sink(
        guard([this](const agents::AgentMonitor::Event& event) { agentEvent(event); }));
    // S20: update phases.
    subscribeUpdateRows();
    // C3, S21: screenshots, and the watcher follows its two settings.
    screenshots_->onShot =
        guard([this](const watchers::ScreenshotWatcher::Shot& shot) { screenshotTaken(shot.url); });
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) {
                return std::pair<bool, bool>(s.islandScreenshots, s.screenshotFolderApproved);
            })
            .removeDuplicates()
            .sink(guard([this, &loop](const std::pair<bool, bool>&) {
                loop.post(lifetime_.guard([this] { updateScreenshotWatcher(); }));
            }));
    step("S5-S21");

    // 12. T1: the screenshot location may move; follow it within a minute.
    screenshotFolderTimer_ =
        loop.every(std::chrono::seconds(60), guard([this] {
                       if (!screenshots_->isWatching()) return;
                       if (screenshots_->folder() !=
                           watchers::ScreenshotWatcher::defaultFolder(s_.defaults, s_.folders))
                           updateScreenshotWatcher();
                   }));
    step("T1");

    // 13. C4, S22, S23: downloads.
    downloads_->onFinish = guard([this](const std::filesystem::path& file, bool airDrop) {
        downloadFinished(file, airDrop);
    });
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) { return s.islandDownloads; })
            .removeDuplicates()
            .sink(guard([this](bool on) {
                if (on)
                    downloads_->start(watchers::DownloadMonitor::downloadsFolder(s_.folders));
                else
                    downloads_->stop();
            }));
    subscriptions_ +=
        downloads_->downloads.publisher()
            .map(
                [](const std::vector<watchers::DownloadMonitor::Download>& l) { return l.empty(); })
            .removeDuplicates()
            .sink(guard([this, &loop](bool) {
                loop.post(lifetime_.guard([this] {
                    if (!downloads_->downloads->empty() && s_.store.style->islandDownloads)
                        model_->start(
                            watchers::DownloadIsland::activity(*downloads_, s_.workspace));
                    else
                        model_->end("downloads");
                }));
            }));
    //     C5 <- Quick settings (keyboard focus); C6 likewise. The
    //     prompter's keyboard focus is set where the prompter is made.
    //     C7 <- Quick settings: its requestLocation calls network().requestLocation().
    // C8, C9: the fullscreen detector watches the island's screen.
    fullscreen_->screen = [weak = lifetime_.token(), this]() -> std::optional<platform::Screen> {
        if (weak.expired()) return std::nullopt;
        return islandScreen();
    };
    fullscreen_->onChange = guard([this](bool on) {
        hiddenForFullscreen_ = on;
        updatePanelVisibility();
    });
    // S24.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.hideInFullscreen; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              if (on)
                                  fullscreen_->start();
                              else
                                  fullscreen_->stop();
                              updatePanelVisibility();
                          }));
    // S25: a request or the hub may bring a hidden island back.
    subscriptions_ += model_->request.publisher()
                          .toUnit()
                          .merge(model_->hub.publisher().toUnit())
                          .sink(guard([this, &loop](const rt::Unit&) {
                              loop.post(lifetime_.guard([this] { updatePanelVisibility(); }));
                          }));
    // S26: data usage.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.networkUsage; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              if (on)
                                  network_->start();
                              else
                                  network_->stop();
                              hubState_->networkUsageEnabled = on;
                          }));
    step("S22-S26");

    // 14. The agents' hooks point at this executable.
    refreshAgentHooks();
    step("agent hooks");

    // 15. S27-S30: clipboard and hot keys (S31 is with the media rows).
    subscribeClipboardRows();

    // 16. Volume: start, then S32.
    volume_->start();
    subscriptions_ += volume_->changes.publisher().sink(
        guard([this](const devices::VolumeMonitor::Change&) { volumeChanged(); }));
    step("volume");

    // 17. Brightness: start; S33. S37 starts it again on every screen
    //     change, which binds a built-in display that appears only later
    //     (the lid opens). S34: the weather follows its switch and city
    //     once they have rested for 1 s.
    brightness_->start();
    subscriptions_ += brightness_->changes.publisher().sink(
        guard([this](const rt::Unit&) { brightnessChanged(); }));
    subscriptions_ += s_.screens.didChangeScreenParameters().sink(
        guard([this](const rt::Unit&) { brightness_->start(); }));
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) {
                              return std::pair<std::string, std::string>(
                                  s.islandWeather ? "1" : "0", s.weatherCity);
                          })
                          .removeDuplicates()
                          .debounce(loop, std::chrono::seconds(1))
                          .sink(guard([this](const std::pair<std::string, std::string>& pair) {
                              if (pair.first == "1")
                                  weather_->start(pair.second);
                              else
                                  weather_->stopRefreshing();
                          }));
    step("brightness");

    // 18. Keyboard: start; S35, S36, S38.
    keyboard_->start();
    subscriptions_ += keyboard_->inputSourceChanges.publisher().sink(
        guard([this](const rt::Unit&) { inputSourceChanged(); }));
    subscriptions_ += keyboard_->backlightChanges.publisher().sink(
        guard([this](const rt::Unit&) { keyboardBacklightChanged(); }));
    // S38: a new page or output list rebuilds the features hub.
    subscriptions_ += hubState_->page.publisher()
                          .toUnit()
                          .merge(volume_->devices.publisher().toUnit())
                          .sink(guard([this, &loop](const rt::Unit&) {
                              loop.post(lifetime_.guard([this] {
                                  if (hubKind_ == HubKind::features) model_->hub = hubActivity();
                              }));
                          }));
    step("keyboard");

    // 19. Bluetooth: start, whatever the settings say (the switch only
    //     decides whether its events reach the island).
    bluetooth_->start();
    // 20. S39-S43, S49, T2: calendar and Focus.
    constructCalendarAndFocus();
    step("calendar and Focus");
    // S44-S47: notifications from the database and from system banners.
    subscriptions_ += store.style.publisher()
                          .map([](const app::StatusStyle& s) { return s.islandNotifications; })
                          .removeDuplicates()
                          .sink(guard([this](bool on) {
                              if (on)
                                  notifications_->start();
                              else
                                  notifications_->stop();
                          }));
    subscriptions_ += notifications_->arrived.publisher().sink(
        guard([this](const notifications::NotificationMonitor::Item& item) {
            notificationArrived(item, false, desktopReply(item));
        }));
    // The island shows one notification: of those handed over together,
    // the newest it takes is built and drawn; the rest are only kept.
    subscriptions_ += notifications_->arrivedTogether.publisher().sink(
        guard([this](const std::vector<notifications::NotificationMonitor::Item>& items) {
            for (auto it = items.rbegin(); it != items.rend(); ++it)
                if (notificationArrived(*it, false, desktopReply(*it))) break;
        }));
    subscriptions_ +=
        store.style.publisher()
            .map([](const app::StatusStyle& s) {
                return std::pair<bool, bool>(s.islandNotifications, s.hideSystemBanners);
            })
            .removeDuplicates()
            .sink(guard([this](const std::pair<bool, bool>& pair) {
                // On a desktop with its notification service, hiding the
                // other server's banners is serving in its place.
                if (s_.notificationServer) {
                    s_.notificationServer->setTakesOver(pair.first && pair.second);
                    return;
                }
                banners_->hides = pair.second;
                if (pair.first)
                    banners_->start();
                else
                    banners_->stop();
            }));
    // Do Not Disturb keeps the desktop's service from making sounds too.
    if (s_.notificationServer)
        subscriptions_ += focus_->active.publisher().sink(
            guard([this](const std::optional<focus::FocusMonitor::Mode>& mode) {
                s_.notificationServer->setQuiet(mode.has_value());
            }));
    subscriptions_ += banners_->appeared.publisher().sink(
        guard([this](const notifications::SystemBannerWatcher::Banner& banner) {
            bannerAppeared(banner);
        }));
    // A reply whose form leaves the island (its 300 s alert expired, or
    // another alert took its place) is given up: a session left behind
    // would keep suppressing notifications and holding the keyboard.
    subscriptions_ += model_->alert.publisher().sink(guard([this, &loop](const auto&) {
        loop.post(lifetime_.guard([this] {
            const auto& alert = *model_->alert;
            if (replySession_ && (!alert || alert->id != "app-notification")) endReply(true);
        }));
    }));
    // S48: without access to the database, the guide is offered once on its own.
    subscriptions_ += notifications_->access.publisher().removeDuplicates().sink(
        guard([this](notifications::NotificationMonitor::Access access) {
            if (access != notifications::NotificationMonitor::Access::denied ||
                !s_.store.style->islandNotifications)
                return;
            if (s_.defaults.standard()
                    .boolean(focus::FullDiskAccessHelper::shownKey)
                    .value_or(false))
                return;
            fullDiskAccess_->show();
            focus::FocusMonitor::openFullDiskAccessSettings(s_.workspace);
        }));
    step("notifications");
    // S50.
    subscriptions_ += bluetooth_->events.publisher().sink(
        guard([this](const devices::BluetoothMonitor::Event& event) { bluetoothChanged(event); }));
    step("bluetooth");
    // 21. The privacy monitor runs for the life of the island.
    privacy_->start();
    step("privacy");
    // 22. The edge light, the recorder (C11), C12, C13.
    constructCreator();
    step("creator");
    // C14: while the song page listens, the island does not report its own
    // microphone use.
    song_->onListeningChange = guard([this](bool on) { ignoreOwnMicrophone("song", on); });
    // 23. S51, S52: camera and microphone use. S53-S55: timers.
    subscriptions_ += privacy_->state.publisher()
                          .toUnit()
                          .merge(store.style.publisher()
                                     .map([](const app::StatusStyle& s) { return s.islandPrivacy; })
                                     .removeDuplicates()
                                     .toUnit())
                          .sink(guard([this, &loop](const rt::Unit&) {
                              loop.post(lifetime_.guard([this] { updatePrivacy(); }));
                          }));
    subscriptions_ += privacy_->started.publisher().sink(
        guard([this](const watchers::PrivacyMonitor::Kind&) { privacyStarted(); }));
    // The microphone-mode panel reads who uses the microphone from the
    // privacy monitor.
    subscriptions_ += privacy_->state.publisher().sink(
        guard([this](const watchers::PrivacyMonitor::State& state) {
            devices::MicrophoneUse use{state.microphoneName, {}};
            for (const auto& app : state.microphoneApps)
                use.apps.push_back({app.bundleID, app.name, app.icon});
            microphoneUsers_->report(std::move(use));
        }));
    subscribeTimerRows();

    // 24. T3: a new screen arrangement lays the island out again.
    observers_.push_back(
        s_.screens.didChangeScreenParameters().sink(guard([this](const rt::Unit&) { layout(); })));
    installMouseMonitors();
    step("mouse monitors");

    // 25. T4: prewarm 4 s after construction.
    prewarm_ = loop.after(rt::seconds(4), guard([this] { prewarmHub(); }));
    // 26. T5: prewarm 5 s after every wake.
    observers_.push_back(s_.workspace.didWake().sink(guard([this, &loop](const rt::Unit&) {
        loop.after(rt::seconds(5), lifetime_.guard([this] { prewarmHub(); }));
    })));
    step("prewarm");

    // 27. Debugging hooks: any local process may post distributed
    // notifications, so they exist only in development builds, and there
    // only with the user default set.
#ifdef VELKA_DEBUG_NOTIFICATIONS
    if (auto flag = s_.defaults.standard().boolean("debugHubToggle"); flag && *flag) {
        observers_.push_back(
            s_.distributed.observe("app.velkanotch.debug.toggleHub")
                .sink(guard([this](const std::optional<std::string>&) { toggleHub(); })));
        if (s_.updater) {
            observers_.push_back(
                s_.distributed.observe("app.velkanotch.debug.update")
                    .sink(guard([this](const std::optional<std::string>& object) {
                        if (!object) return;
                        auto& flow = s_.updater->flow();
                        if (*object == "check") {
                            if (auto* updater = s_.updater->updater()) updater->checkForUpdates();
                        } else if (*object == "install") {
                            flow.install();
                        } else if (*object == "later") {
                            flow.later();
                        }
                    })));
        }
        step("debug observers");
    }
#endif
}

void IslandController::applyCaptureSharing(bool hideFromCapture) {
    // The prompter's script must never reach a recording, whatever the
    // setting says.
    const bool hidden = hideFromCapture || prompterRunning();
    panel_->setSharingType(hidden ? IslandPanel::SharingType::none
                                  : IslandPanel::SharingType::readOnly);
}

bool IslandController::prompterRunning() const {
    return hubKind_ == HubKind::prompter;
}

void IslandController::refreshAgentHooks() {
    const auto bundleExecutable = s_.bundle.executablePath();
    const std::string executable =
        bundleExecutable ? bundleExecutable->string() : kFallbackExecutable;
    const auto home = s_.folders.home();
    try {
        const auto claude = home / ".claude" / "settings.json";
        if (agents::AgentSetup::claudeStatus(claude) == agents::AgentSetup::Status::connected &&
            agents::AgentSetup::claudeNeedsUpdate(claude, executable)) {
            agents::AgentSetup::connectClaude(claude, executable);
        }
    } catch (...) {
        // A settings file we cannot rewrite stays as it is; the settings
        // window shows its state.
    }
    try {
        const auto codex = home / ".codex" / "config.toml";
        if (agents::AgentSetup::codexStatus(codex) == agents::AgentSetup::Status::connected) {
            agents::AgentSetup::connectCodex(codex, executable);
        }
    } catch (...) {
    }
}

devices::SystemAudioMeter& IslandController::audioMeter() {
    if (!audioMeter_)
        audioMeter_ = std::make_unique<devices::SystemAudioMeter>(
            island::LevelMeter::shared(), s_.audioTaps, s_.audio, s_.system);
    return *audioMeter_;
}

namespace {

// Whether the battery still is as the alert with this id says; ids of other alerts hold.
bool batteryAlertStillHolds(const std::string& id, const devices::BatterySnapshot& s) {
    if (id == "battery-low") return !s.onAC && s.percent <= 20;
    if (id == "battery-connected" || id == "battery-full") return s.onAC;
    if (id == "battery-onHold") return s.onAC && !s.isCharging;
    if (id == "battery-disconnected") return !s.onAC;
    return true;
}

}  // namespace

void IslandController::handle(const devices::BatterySnapshot& next) {
    using Event = devices::BatteryIslandEvent;
    std::optional<Event> event;
    const auto& previous = last_;
    if (s_.store.style->islandOnEvents && previous && previous->hasBattery && next.hasBattery) {
        const auto& p = *previous;
        if (p.onAC && !next.onAC) {
            event = Event::disconnected;
        } else if (p.onAC && next.onAC) {
            if (p.isCharging && !next.isCharging)
                event = (next.fullyCharged || next.percent >= 100) ? Event::full : Event::onHold;
        } else if (!p.onAC && next.onAC) {
            event = Event::connected;
        } else {
            for (int64_t threshold : {20, 10}) {
                if (p.percent > threshold && next.percent <= threshold) {
                    event = Event::low;
                    break;
                }
            }
        }
    }
    last_ = next;
    if (!event) {
        // The alert's views follow the live battery, so an alert whose condition has passed
        // (a low-battery alert after the charger went in and the level rose) would contradict
        // itself ("Battery low" at 80 %): it ends instead.
        const auto& shown = *model_->alert;
        if (shown && !batteryAlertStillHolds(shown->id, next)) model_->clearAlert();
        return;
    }
    model_->showAlert(devices::BatteryIsland::activity(*event, *battery_, s_.workspace));
    if (*event == Event::connected) {
        chargingGlowUntil_ = s_.loop.now() + rt::seconds(2.5);
        updateAttention();
        // A little after the glow's end, so the update sees it has passed.
        s_.loop.after(rt::seconds(2.6), lifetime_.guard([this] { updateAttention(); }));
    }
}

void IslandController::volumeChanged() {
    if (!s_.store.style->islandVolume) return;
    model_->showAlert(devices::VolumeIsland::activity(*volume_, sliders_, s_.workspace));
}

void IslandController::brightnessChanged() {
    if (!s_.store.style->islandBrightness) return;
    model_->showAlert(devices::BrightnessIsland::activity(*brightness_, sliders_, s_.workspace));
}

void IslandController::keyboardBacklightChanged() {
    if (!s_.store.style->islandKeyboardBacklight) return;
    model_->showAlert(
        devices::KeyboardIsland::backlightActivity(*keyboard_, sliders_, s_.workspace));
}

// The input source shows as an ongoing activity for 1.8 s after the last
// switch; a switch while it shows restarts that time.
void IslandController::inputSourceChanged() {
    if (!s_.store.style->islandInputSource) return;
    inputSourceWork_.cancel();
    model_->start(devices::KeyboardIsland::inputActivity(*keyboard_, s_.workspace));
    inputSourceWork_ =
        s_.loop.after(rt::seconds(1.8), lifetime_.guard([this] { model_->end("input-source"); }));
}

void IslandController::bluetoothChanged(const devices::BluetoothMonitor::Event& event) {
    if (!s_.store.style->islandBluetooth) return;
    const bool connected = event.type == devices::BluetoothMonitor::Event::Type::connected;
    // A connection stays long enough to read the batteries; a departure
    // needs only a glance.
    const double duration =
        connected ? std::max(model_->alertDuration, 4.0) : std::min(model_->alertDuration, 2.0);
    model_->showAlert(
        devices::BluetoothIsland::activity(*bluetooth_, event.device, connected, std::nullopt,
                                           s_.uniformTypes, s_.workspace),
        duration);
}

bool IslandController::isMicrophoneTarget(rt::Point point) const {
    if (!s_.store.style->islandPrivacy) return false;
    if (!microphoneUsers_->use()->microphoneName) return false;
    const auto bubble = bubbleRect();
    const auto activity =
        bubble && bubble->contains(point) ? model_->secondary() : model_->primary();
    return activity && (activity->id == "privacy" || activity->id == "privacy-alert");
}

void IslandController::openMicPanel() {
    const auto& apps = microphoneUsers_->use()->apps;
    micPanel_->bundleID =
        apps.empty() ? std::nullopt : std::optional<std::string>(apps.front().bundleID);
    micPanel_->refresh();
    hubKind_ = HubKind::microphone;
    model_->hub = devices::MicModeIsland::activity(*microphoneUsers_, *micPanel_,
                                                   lifetime_.guard([this] { closeHub(); }));
}

// --- Activity watchers

bool IslandController::screenshotFolderNeedsApproval() const {
    if (!s_.userFoldersGuarded) return false;
    const auto folder = watchers::ScreenshotWatcher::defaultFolder(s_.defaults, s_.folders);
    if (!watchers::ScreenshotWatcher::isProtected(folder, s_.folders.home())) return false;
    if (s_.store.style->screenshotFolderApproved) return false;
    // Reading the notification database tells whether Full Disk Access,
    // which covers the protected folders, was granted.
    auto store = notifications::NotificationStore::forPlatform(s_.system, s_.folders);
    auto db = store.open();
    if (!db) return true;
    const bool noRow =
        notifications::NotificationStore::rows(db.get(), "SELECT count(*) AS n FROM record")
            .empty();
    return noRow;
}

void IslandController::updateScreenshotWatcher() {
    if (s_.store.style->islandScreenshots && !screenshotFolderNeedsApproval())
        screenshots_->start(watchers::ScreenshotWatcher::defaultFolder(s_.defaults, s_.folders));
    else
        screenshots_->stop();
}

void IslandController::screenshotTaken(const std::filesystem::path& file) {
    if (!s_.store.style->islandScreenshots) return;
    // The thumbnail is made off the main thread; the alert follows on it,
    // in the order the shots came.
    if (!screenshotThumbnails_)
        screenshotThumbnails_ = std::make_unique<watchers::ScreenshotThumbnails>(
            s_.loop, [this](const std::filesystem::path& shot, std::optional<QImage> thumbnail) {
                showScreenshot(shot, std::move(thumbnail));
            });
    screenshotThumbnails_->add(file);
}

void IslandController::showScreenshot(const std::filesystem::path& file,
                                      std::optional<QImage> thumbnail) {
    auto clear = [this] { model_->clearAlert(); };
    watchers::ScreenshotIsland::Actions actions{
        lifetime_.guard([this, file] { copyScreenshot(file); }),
        lifetime_.guard([this, file, clear] {
            shelveFile(file);
            clear();
        }),
        lifetime_.guard([this, file, clear] {
            s_.workspace.activateFileViewerSelecting({file});
            clear();
        }),
        lifetime_.guard([this, file] { trashScreenshot(file); }),
        lifetime_.guard([this, file, clear] {
            s_.workspace.openFile(file);
            clear();
        })};
    model_->showAlert(watchers::ScreenshotIsland::activity({file}, thumbnail, actions),
                      std::max(model_->alertDuration, 6.0));
}

void IslandController::trashScreenshot(const std::filesystem::path& file) {
    if (s_.workspace.recycle(file))
        model_->clearAlert();
    else
        model_->showAlert(watchers::ScreenshotIsland::notTrashedActivity(file), 3.0);
}

void IslandController::downloadFinished(const std::filesystem::path& file, bool airDrop) {
    if (!s_.store.style->islandDownloads) return;
    watchers::DownloadIsland::DoneActions actions{
        lifetime_.guard([this, file] {
            s_.workspace.openFile(file);
            model_->clearAlert();
        }),
        lifetime_.guard([this, file] {
            s_.workspace.activateFileViewerSelecting({file});
            model_->clearAlert();
        })};
    model_->showAlert(watchers::DownloadIsland::doneActivity(file, airDrop, actions, s_.workspace),
                      std::max(model_->alertDuration, 5.0));
}

void IslandController::privacyStarted() {
    if (!s_.store.style->islandPrivacy) return;
    model_->showAlert(watchers::PrivacyIsland::activity(*privacy_, true, s_.workspace));
}

void IslandController::updatePrivacy() {
    const auto& state = privacy_->state.value();
    if (hubKind_ == HubKind::microphone &&
        (!s_.store.style->islandPrivacy || !state.microphoneName))
        closeHub();
    if (s_.store.style->islandPrivacy && (state.cameraName || state.microphoneName)) {
        model_->start(watchers::PrivacyIsland::activity(*privacy_, false, s_.workspace));
        model_->setQuiet("privacy", true);
        return;
    }
    model_->end("privacy");
    if (*model_->alert && (*model_->alert)->id == "privacy-alert") model_->clearAlert();
}

void IslandController::ignoreOwnMicrophone(const std::string& reason, bool on) {
    microphoneRelease_[reason].cancel();
    if (on) {
        auto reasons = privacy_->ignoredMicrophone();
        reasons.insert(reason);
        privacy_->setIgnoredMicrophone(std::move(reasons));
        return;
    }
    microphoneRelease_[reason] =
        s_.loop.after(std::chrono::seconds(2), lifetime_.guard([this, reason] {
            auto reasons = privacy_->ignoredMicrophone();
            reasons.erase(reason);
            privacy_->setIgnoredMicrophone(std::move(reasons));
        }));
}

// --- Hub slot (the hub's data and page switches are in
// IslandControllerHub.cpp).

void IslandController::toggleHub() {
    VELKA_MAIN_THREAD(s_.loop);
    if (model_->hub->has_value()) {
        closeHub();
        return;
    }
    if (screenLock_->isLocked()) return;
    const rt::MonoTime t0 = s_.loop.now();
    hubState_->resetNavigation();
    hubKind_ = HubKind::features;
    refreshHubSections();
    const rt::MonoTime t1 = s_.loop.now();
    auto activity = hubActivity();
    const rt::MonoTime t2 = s_.loop.now();
    if (s_.defaults.standard().boolean("debugHubToggle").value_or(false)) {
        // The change carries no curve of its own (the island's springs still
        // apply); its completion comes once the panel has drawn it.
        ui::withAnimation(
            std::nullopt, [&] { model_->hub = std::move(activity); },
            lifetime_.guard([this, t0] {
                char line[96];
                std::snprintf(line, sizeof line, "panel ölçüm: çizim bitti %.0f ms",
                              rt::toSeconds(s_.loop.now() - t0) * 1000);
                app::Log::write(line);
            }));
    } else {
        model_->hub = std::move(activity);
    }
    logHubTimings(t0, t1, t2);
}

void IslandController::closeHub() {
    const bool keyboardPanel = hubKind_ == HubKind::clipboard || hubKind_ == HubKind::search;
    if (hubKind_ == HubKind::microphone) micPanel_->stop();
    clipboardPickerChanges_.cancelAll();
    // The picker may be the caller (its choice closes the hub): it goes on
    // the next turn.
    if (clipboardPicker_) s_.loop.post([released = std::move(clipboardPicker_)] {});
    searchChanges_.cancelAll();
    if (searchModel_) s_.loop.post([released = std::move(searchModel_)] {});
    quickSettings_->closePassword();
    if (recorder_) {
        recorder_->stop();
        recorder_->prompterOpen = false;
        recorder_->previewing = false;
        recorder_->updateBubble();
    }
    mirror_->stop();
    song_->cancel();
    if (hubKind_ == HubKind::prompter) prompter_->stopVoice();
    model_->hub = std::nullopt;
    hubKind_ = std::nullopt;
    hubState_->resetNavigation();
    if (keyboardPanel) {
        panel_->acceptsKey = false;
        panel_->resignKeyWindow();
    }
    applyCaptureSharing(s_.store.style->hideFromCapture);
}

bool IslandController::hubStaysOpen() const {
    const auto page = hubState_->page.value();
    return page == hub::HubState::Page::mirror || page == hub::HubState::Page::prompter ||
           hubKind_ == HubKind::prompter;
}

void IslandController::releaseImagesAfterCollapse() {
    const auto now = model_->presentation();
    const auto before = std::exchange(imagesPresentation_, now);
    if (now >= before) return;
    imagesRelease_.cancel();
    // Once the collapse has settled, what half a second of frames asks for
    // is what the island now shows; nothing at all when it is hidden.
    imagesRelease_ = s_.loop.after(rt::seconds(1), lifetime_.guard([this] {
        const uint64_t mark = ui::keptImagesMark();
        imagesRelease_ = s_.loop.after(
            rt::seconds(0.5), lifetime_.guard([mark] { ui::releaseKeptImagesUnusedSince(mark); }));
    }));
}

}  // namespace island
