#include "island/controller/IslandController.h"

#include "agents/AgentBridge.h"
#include "agents/AgentMonitor.h"
#include "agents/AgentServer.h"
#include "agents/AgentSetup.h"
#include "agents/AgentSummarizer.h"
#include "app/SettingsStore.h"
#include "devices/SystemAudioMeter.h"
#include "devices/BatteryIsland.h"
#include "devices/BatteryMonitor.h"
#include "devices/BrightnessIsland.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardIsland.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeIsland.h"
#include "devices/VolumeMonitor.h"
#include "island/FullscreenDetector.h"
#include "island/IslandGlow.h"
#include "island/IslandTheme.h"
#include "island/IslandView.h"
#include "island/LockScreenSpace.h"
#include "island/ScreenLockMonitor.h"
#include "media/GenreLookup.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "media/NowPlayingMonitor.h"
#include "platform/HttpClient.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/DistributedNotifications.h"
#include "platform/Folders.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"

namespace island {

namespace {

// The default of the application's own executable when the bundle names
// none: where the installed application lives.
constexpr const char* kFallbackExecutable = "/Applications/Velka Notch.app/Contents/MacOS/VelkaNotch";

}  // namespace

IslandController::IslandController(Services services) : s_(services) {
    construct();
}

IslandController::~IslandController() = default;

void IslandController::construct() {
    auto& loop = s_.loop;
    auto& store = s_.store;
    auto guard = [this](auto f) { return lifetime_.guard(std::move(f)); };

    // 1. The owned objects, in declaration order.
    model_ = std::make_unique<IslandModel>(loop);
    volume_ = std::make_unique<devices::VolumeMonitor>(loop, &s_.audio);
    battery_ = std::make_unique<devices::BatteryMonitor>(loop, &s_.power);
    brightness_ = std::make_unique<devices::BrightnessMonitor>(loop, &s_.displays);
    keyboard_ = std::make_unique<devices::KeyboardMonitor>(loop, &s_.keyboard, &s_.distributed);
    glow_ = std::make_unique<IslandGlow>();
    fullscreen_ = std::make_unique<FullscreenDetector>(loop, s_.screens, s_.windowServer, s_.workspace,
                                                       s_.processIdentifier);
    screenLock_ = std::make_unique<ScreenLockMonitor>(s_.windowServer, s_.distributed);
    lockSpace_ = std::make_unique<LockScreenSpace>(s_.windowServer);
    agentServer_ = std::make_unique<agents::AgentServer>(agents::AgentBridge::socketPath(s_.folders), loop);
    agents_ = std::make_unique<agents::AgentMonitor>(*agentServer_, loop, &s_.workspace);
    summarizer_ = std::make_unique<agents::AgentSummarizer>(loop, s_.folders);
    nowPlaying_ = std::make_unique<media::NowPlayingMonitor>(
        media::NowPlayingMonitor::Services{loop, s_.workspace, s_.bundle, s_.distributed, s_.scripts});
    http_ = std::make_unique<platform::HttpClient>(loop);
    nowPlayingPanel_ = std::make_unique<media::NowPlayingPanelState>();
    mediaControl_ = std::make_unique<media::MediaAppControl>(loop, s_.workspace, s_.scripts);
    lyrics_ = std::make_unique<media::LyricsStore>(*http_, media::LyricsStore::Config{});
    genres_ = std::make_unique<media::GenreLookup>(*http_, media::GenreLookup::Config{});
    // <- Subsystems still to come create their monitors, stores and tool
    //    models here, in the order of their members.
    step("properties");

    // 2. The panel.
    panel_ = std::make_unique<IslandPanel>(loop, [this] {
        return IslandView(*model_, glow_.get(), lifetime_.guard([this] { tapIsland(); }),
                          lifetime_.guard([this] {
                              if (auto secondary = model_->secondary()) model_->prefer(secondary->id);
                          }))
            .body();
    });
    panel_->setIgnoresMouseEvents(true);
    // Events on the panel run through the application's local monitors
    // first (the drag that dismisses swallows them).
    panel_->localFilter = [&events = s_.events](const platform::Event& e) { return events.dispatchLocal(e); };
    step("panel");

    // 3. The fallback card: the battery status card (Focus may replace it).
    model_->fallback = devices::BatteryIsland::activity(devices::BatteryIslandEvent::status,
                                                        *battery_, s_.workspace);

    // 4. The hosted island view re-renders with the model and the glow.
    panel_->observe(model_->objectWillChange());
    panel_->observe(glow_->objectWillChange());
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
    subscriptions_ += volume_->currentDeviceID.publisher()
                          .removeDuplicates()
                          .dropFirst()
                          .sink(guard([this](platform::AudioObjectID) {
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
                              // <- Agents on the island: updateAgents().
                          }));
    // S17, its summaries half (the banner half comes with the banner
    // watcher).
    subscriptions_ += store.style.publisher()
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
                              // <- Notifications: banners.hiddenApps from pair.second.
                          }));
    // S18, S19 <- Agents on the island (updateAgents, agentEvent).
    // S20 <- Updates (phase changes). S21 <- Screenshots.
    step("S5-S21");

    // 12. T1 <- Screenshots (folder check every 60 s).

    // 13. C4 <- Downloads; S22, S23 <- Downloads.
    //     C5 <- Quick settings and prompter (keyboard focus); C6, C7 likewise.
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
                              if (on) fullscreen_->start();
                              else fullscreen_->stop();
                          }));
    // S25: a request or the hub may bring a hidden island back.
    subscriptions_ += model_->request.publisher()
                          .toUnit()
                          .merge(model_->hub.publisher().toUnit())
                          .sink(guard([this, &loop](const rt::Unit&) {
                              loop.post(lifetime_.guard([this] { updatePanelVisibility(); }));
                          }));
    // S26 <- Network usage.
    step("S22-S26");

    // 14. The agents' hooks point at this executable.
    refreshAgentHooks();
    step("agent hooks");

    // 15. S27-S31 <- Clipboard, hot keys, now-playing brief.

    // 16. Volume: start, then S32.
    volume_->start();
    subscriptions_ += volume_->changes.publisher().sink(
        guard([this](const devices::VolumeMonitor::Change&) { volumeChanged(); }));
    step("volume");

    // 17. Brightness: start; S33. S37 starts it again on every screen
    //     change, which binds a built-in display that appears only later
    //     (the lid opens). S34 <- Weather (settings debounce).
    brightness_->start();
    subscriptions_ += brightness_->changes.publisher().sink(
        guard([this](const rt::Unit&) { brightnessChanged(); }));
    subscriptions_ += s_.screens.didChangeScreenParameters().sink(
        guard([this](const rt::Unit&) { brightness_->start(); }));
    step("brightness");

    // 18. Keyboard: start; S35, S36. S38 <- Hub.
    keyboard_->start();
    subscriptions_ += keyboard_->inputSourceChanges.publisher().sink(
        guard([this](const rt::Unit&) { inputSourceChanged(); }));
    subscriptions_ += keyboard_->backlightChanges.publisher().sink(
        guard([this](const rt::Unit&) { keyboardBacklightChanged(); }));
    step("keyboard");

    // 19. <- Bluetooth: start.
    // 20. S39-S50 <- Calendar, Focus, Full Disk Access, notifications,
    //     banners, Bluetooth events; T2 calendar refresh.
    // 21. <- Privacy: start.
    // 22. <- Creator: edge light, recorder (C11), C12-C14.
    // 23. S51-S55 <- Privacy, timers.

    // 24. T3: a new screen arrangement lays the island out again.
    observers_.push_back(s_.screens.didChangeScreenParameters().sink(guard([this](const rt::Unit&) { layout(); })));
    installMouseMonitors();
    step("mouse monitors");

    // 25. T4 <- Hub: prewarm 4 s after construction.
    // 26. T5 <- Hub: prewarm 5 s after every wake.

    // 27. Debugging hooks: any local process may post distributed
    // notifications, so they exist only in development builds, and there
    // only with the user default set.
#ifdef VELKA_DEBUG_NOTIFICATIONS
    if (auto flag = s_.defaults.standard().boolean("debugHubToggle"); flag && *flag) {
        observers_.push_back(s_.distributed.observe("app.velkanotch.debug.toggleHub")
                                 .sink(guard([this](const std::optional<std::string>&) { toggleHub(); })));
        // <- Updates: "app.velkanotch.debug.update".
        step("debug observers");
    }
#endif
}

void IslandController::applyCaptureSharing(bool hideFromCapture) {
    // The prompter's script must never reach a recording, whatever the
    // setting says.
    const bool hidden = hideFromCapture || prompterRunning();
    panel_->setSharingType(hidden ? IslandPanel::SharingType::none : IslandPanel::SharingType::readOnly);
}

bool IslandController::prompterRunning() const {
    // <- Creator: the prompter on the island.
    return hubKind_ == HubKind::prompter;
}

void IslandController::refreshAgentHooks() {
    const auto bundleExecutable = s_.bundle.executablePath();
    const std::string executable = bundleExecutable ? bundleExecutable->string() : kFallbackExecutable;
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
        audioMeter_ = std::make_unique<devices::SystemAudioMeter>(island::LevelMeter::shared(), s_.audioTaps,
                                                                  s_.audio, s_.system);
    return *audioMeter_;
}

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
    if (!event) return;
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
    model_->showAlert(devices::KeyboardIsland::backlightActivity(*keyboard_, sliders_, s_.workspace));
}

// The input source shows as an ongoing activity for 1.8 s after the last
// switch; a switch while it shows restarts that time.
void IslandController::inputSourceChanged() {
    if (!s_.store.style->islandInputSource) return;
    inputSourceWork_.cancel();
    model_->start(devices::KeyboardIsland::inputActivity(*keyboard_, s_.workspace));
    inputSourceWork_ = s_.loop.after(rt::seconds(1.8), lifetime_.guard([this] { model_->end("input-source"); }));
}


// --- Hub slot. The hub's pages, its open rule and prewarming come with the
// hub; until then the slot only closes.

void IslandController::toggleHub() {
    if (model_->hub->has_value()) closeHub();
    // <- Hub: open the features hub.
}

void IslandController::closeHub() {
    model_->hub = std::nullopt;
    hubKind_ = std::nullopt;
    applyCaptureSharing(s_.store.style->hideFromCapture);
}

bool IslandController::hubStaysOpen() const {
    // <- Hub: pages that keep the hub open (shelf, prompter, ...).
    return false;
}

}  // namespace island
