/*
 * Builds the invented content that the preview images show. Most samples make their models with
 * `kit.make`, fill them by hand and pass them to the application's own builders, so the pictures
 * come from the real views. The activities returned refer to those models, which is why the kit
 * must keep them until the image is drawn. Times are counted from the loop's wall clock, and
 * `pick` chooses between the Turkish and the English text. `dance` and `glow` also set
 * process-wide switches, which the caller has to clear afterwards.
 */
#include "preview/PreviewSamples.h"

#include <QBuffer>
#include <QByteArray>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "agents/AgentIsland.h"
#include "agents/AgentServer.h"
#include "app/L10n.h"
#include "app/Services.h"
#include "creator/CreatorRecorder.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterRecorder.h"
#include "creator/PrompterView.h"
#include "media/SongRecognizer.h"
#include "platform/Folders.h"
#include "platform/sim/SimPasteboard.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "rt/Files.h"
#include "rt/Uuid.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeMonitor.h"
#include "focus/FocusMonitor.h"
#include "hub/HubClipboardSection.h"
#include "hub/HubIsland.h"
#include "hub/HubNetworkSection.h"
#include "hub/HubNotificationsSection.h"
#include "watchers/NetworkUsageMonitor.h"
#include "watchers/SpeedTest.h"
#include <ctime>
#include "ui/stacks/Stack.h"
#include "quicksettings/QuickSettings.h"
#include "tools/ClipboardStore.h"
#include "tools/ShelfStore.h"
#include "watchers/WeatherMonitor.h"
#include "island/LevelMeter.h"
#include "island/SliderDragState.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingMonitor.h"
#include "tools/TimerController.h"
#include "tools/TimerIsland.h"

namespace preview {

QImage PreviewSamples::artwork(int side, const ui::Color& from, const ui::Color& to) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // -60 degrees: counted anticlockwise from the x axis with y up, so the
    // gradient runs from the upper left down to the lower right.
    const double a = -60.0 * M_PI / 180.0, r = side / 2.0;
    // `d` reaches from the centre to the gradient's end; the minus turns y downwards, as Qt counts
    // it. For a side of 120 it is (30, 52), so the colours run from about (30, 8) to (90, 112),
    // and the corners beyond keep the end colours.
    const QPointF c(r, r), d(std::cos(a) * r, -std::sin(a) * r);
    QLinearGradient g(c - d, c + d);
    // Resolved for the dark scheme whatever the picture's own scheme is, so a cover looks the same
    // everywhere.
    g.setColorAt(0, from.toQColor(ui::ColorScheme::dark));
    g.setColorAt(1, to.toQColor(ui::ColorScheme::dark));
    p.fillRect(image.rect(), g);
    return image;
}

// Just paths: whether the files exist is not checked here.
std::vector<std::string> PreviewSamples::shelfFiles() {
    return {"/System/Applications/Notes.app", "/System/Applications/Preview.app", "/System/Library/Sounds/Glass.aiff"};
}

island::IslandActivity PreviewSamples::timerActivity(SampleKit& kit) {
    auto& k = kit.services;
    auto& timers = kit.make<tools::TimerController>(k.loop, k.sounds);
    // Ends 754 seconds from now, shown as 12:34, out of 1500 seconds (25 minutes), so about half
    // has passed.
    timers.override(tools::TimerController::TimerRunning{k.loop.wallNow() + rt::seconds(754), 1500},
                    std::nullopt, {});
    return tools::TimerIsland::timerActivity(timers);
}

// `seconds` counts from now to the start, and the event lasts 2700 seconds: 1500 gives one that
// starts in 25 minutes and ends in 70. A negative value gives one that has already begun.
focus::CalendarMonitor::Event PreviewSamples::event(SampleKit& kit, double seconds, bool meeting) {
    focus::CalendarMonitor::Event e;
    // Every sample event has this same id, so two of them in one list could not be told apart by
    // it.
    e.id = e.eventIdentifier = "ornek";
    e.start = kit.services.loop.wallNow() + rt::seconds(seconds);
    e.end = e.start + rt::seconds(2700);
    // The meeting carries a call link and no place; the other event carries a place and no link.
    // Together they cover both forms.
    if (meeting) {
        e.title = pick("Haftalık ürün toplantısı", "Weekly product sync");
        e.color = ui::Color::blue;
        e.meeting = focus::CalendarMonitor::Meeting{"Zoom", "https://example.zoom.us/j/123456789"};
    } else {
        e.title = pick("Diş hekimi", "Dentist");
        e.location = pick("Moda Cd. No:12, Kadıköy", "12 Harbor Street");
        e.color = ui::Color::orange;
    }
    return e;
}

// Makes the models the player needs, fills them and lets `NowPlayingIsland::activity` build the
// activity. The models belong to the kit; `island` is the caller's and must live as long as the
// activity.
island::IslandActivity PreviewSamples::musicActivity(SampleKit& kit, island::IslandModel& island,
                                                     media::NowPlayingPanelState::Panel panel, bool muted,
                                                     media::LyricsStore::State lyrics) {
    auto& k = kit.services;
    using media::NowPlayingMonitor;
    // The first cover goes with the playing track, the second with the paused one in the list of
    // sources.
    const QImage track = artwork(120, ui::Color(0.85, 0.25, 0.35), ui::Color(0.35, 0.10, 0.45));
    const QImage red = artwork(120, ui::Color::red, ui::Color::black);
    NowPlayingMonitor::SourceApp music{"com.apple.Music", pick("Müzik", "Music"),
                                       k.workspace.iconForFile("/System/Applications/Music.app")};
    NowPlayingMonitor::SourceApp safari{"com.apple.Safari", "Safari",
                                        k.workspace.iconForFile("/Applications/Safari.app")};

    auto& monitor = kit.make<NowPlayingMonitor>(
        NowPlayingMonitor::Services{k.loop, k.workspace, k.bundle, k.distributed, k.scripts});
    NowPlayingMonitor::Media m;
    m.title = "Neon Tide";
    m.artist = "Lumen Field";
    m.album = "Afterglow";
    m.duration = 262;
    m.elapsed = 74;
    // The position holds for this moment: 74 seconds in (1:14) of 262 (4:22). While playing, time
    // that passes on the wall clock counts on top, so the clock must stand here again when the
    // image is drawn.
    m.elapsedAt = k.loop.wallNow();
    m.isPlaying = true;
    m.app = music;
    m.controllable = true;
    // The same number as the first source below, which ties the shown track to its row in the
    // list.
    m.pid = 1;
    std::vector<NowPlayingMonitor::Source> sources{
        {1, "Neon Tide", "Lumen Field", true, music, track},
        {2, "Harbor Lights (Live Session)", "Harbor", false, safari, red},
    };
    monitor.override(m, track, std::move(sources));

    auto& volume = kit.make<devices::VolumeMonitor>(k.loop, nullptr);
    using Kind = devices::VolumeMonitor::DeviceKind;
    // The current device has the same name and kind as entry 10 of the list, so the two agree. The
    // caller decides whether it is muted.
    volume.override({"AirPods Pro", Kind::airpods, 0.54f, muted},
                    {{10, "AirPods Pro", Kind::airpods},
                     {11, pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"), Kind::speakers},
                     {12, pick("4K Ekran", "4K Display"), Kind::display}});

    auto& panelState = kit.make<media::NowPlayingPanelState>();
    panelState.panel = panel;
    auto& store = kit.make<media::LyricsStore>(k.http, media::LyricsStore::Config{});
    // Set directly, so the panel shows the lyrics state the caller chose without a lookup.
    store.state = std::move(lyrics);
    auto& sliders = kit.make<island::SliderDragState>();
    auto& control = kit.make<media::MediaAppControl>(k.loop, k.workspace, k.scripts);
    return media::NowPlayingIsland::activity(monitor, volume, panelState, store, sliders, island, control);
}

// Makes one session per given state, in order, and returns the monitor, which the kit owns. States
// after the third are left out.
agents::AgentMonitor& PreviewSamples::agents(SampleKit& kit,
                                             const std::vector<agents::AgentMonitor::State>& states,
                                             std::optional<agents::AgentMonitor::Usage> usage) {
    auto& k = kit.services;
    using agents::AgentMonitor;
    // The server is never started: no socket file is made.
    auto& server = kit.make<agents::AgentServer>(
        (k.folders.temporary() / "vn-preview.sock").string(), k.loop);
    auto& monitor = kit.make<AgentMonitor>(server, k.loop, &k.workspace);
    // Three names for at most three sessions; the bound in the loop below must not exceed this
    // list.
    static const char* const projects[] = {"velka-notch", "site", "api"};
    const rt::WallTime now = k.loop.wallNow();
    std::vector<AgentMonitor::Session> sessions;
    for (size_t i = 0; i < states.size() && i < 3; ++i) {
        AgentMonitor::Session s;
        s.id = "s" + std::to_string(i);
        // The first two sessions are Claude's and the third is Codex's, so a picture with three
        // shows both agents.
        s.agent = i == 2 ? AgentMonitor::Agent::codex : AgentMonitor::Agent::claude;
        s.project = projects[i];
        s.state = states[i];
        s.updated = now;
        s.hostBundleID = "com.mitchellh.ghostty";
        // In its present state for ten minutes, though last updated just now.
        s.stateSince = now - rt::seconds(600);
        // A default time point is the clock's epoch, far before now.
        s.reactionAt = rt::WallTime{};
        // What a session carries depends on its state: approval brings a request with a command,
        // input and done bring a message, working brings neither.
        switch (states[i]) {
        case AgentMonitor::State::approval:
            s.request = AgentMonitor::Request{rt::newUUID(), "Bash", "git push origin main", {}, ""};
            break;
        case AgentMonitor::State::input:
            s.message = pick("Claude girdini bekliyor", "Claude is waiting for your input");
            break;
        case AgentMonitor::State::done:
            s.message = pick("Testler geçti; değişiklikleri commit ettim.", "Tests pass; I committed the changes.");
            break;
        case AgentMonitor::State::working: break;
        }
        sessions.push_back(std::move(s));
    }
    monitor.sessions = std::move(sessions);
    monitor.usage = std::move(usage);
    return monitor;
}

// Shows the mascot beside the music. The two activities are started first and the music is
// preferred last, by its id.
void PreviewSamples::dance(SampleKit& kit, agents::ClawdAnimation::Groove groove, island::IslandModel& island) {
    // The groove began 3.4 seconds ago, so the picture catches it in motion. This is a static
    // switch that outlives the kit's models; `PreviewRun::resetStateSwitches` clears it.
    agents::ClawdAnimation::music = agents::ClawdAnimation::Music{groove, kit.services.loop.wallNow() - rt::seconds(3.4)};
    island.start(agents::AgentIsland::activity(agents(kit, {agents::AgentMonitor::State::working}, std::nullopt)));
    island.start(musicActivity(kit, island, media::NowPlayingPanelState::Panel::player, false,
                               media::LyricsStore::State::of(media::LyricsStore::State::Kind::off)));
    island.prefer("now-playing");
}

// Returns the glow and fixes the shared level meter, so the bars do not depend on any sound. The
// meter keeps these levels after the glow is gone, until they are reset.
std::shared_ptr<island::IslandGlow> PreviewSamples::glow(double level, double bass) {
    auto glow = std::make_shared<island::IslandGlow>();
    // The first colour of the cover in `musicActivity`, so the glow matches the track.
    glow->musicColor = ui::Color{0.85, 0.25, 0.35, 1};
    // The bass band is given by itself, the others fall off from `level`: 0.5 gives 0.4, 0.3 and
    // 0.225.
    island::LevelMeter::shared().fixed =
        island::LevelMeter::Levels{level, {bass, 0.8 * level, 0.6 * level, 0.45 * level}};
    glow->music = true;
    return glow;
}

creator::PrompterModel& PreviewSamples::prompter(SampleKit& kit) {
    auto& k = kit.services;
    // The voice follower gets the simulated speech and microphone, and its language is asked
    // through a function that answers "tr" or "en", the same choice as for the text below.
    auto& model = kit.make<creator::PrompterModel>(
        k.loop, k.defaults,
        creator::VoiceFollower::Services{k.loop, k.speech, k.microphone, "",
                                         [] { return pick("tr", "en"); }});
    model.text = pick("Merhaba! Bugün size MacBook'un çentiğini nasıl daha kullanışlı hâle getirdiğimi "
                      "göstereceğim. Velka Notch ile müzik, toplantılar ve bildirimler tam kameranın altında. "
                      "Hadi başlayalım.",
                      "Hi everyone! Today I'll show you how I made my MacBook's notch actually useful. With Velka "
                      "Notch, music, meetings and notifications live right under the camera. Let's get started.");
    return model;
}

// Makes a new camera with each call. To have a page and its recorder share one, call this once and
// pass the result on, as `hub` does.
creator::MirrorCamera& PreviewSamples::mirror(SampleKit& kit) {
    auto& k = kit.services;
    return kit.make<creator::MirrorCamera>(k.loop, k.capture, k.defaults, k.workspace);
}

creator::CreatorRecorder& PreviewSamples::recorder(SampleKit& kit, creator::MirrorCamera& mirror,
                                                   creator::PrompterModel& prompter) {
    auto& k = kit.services;
    // The recorder takes the prompter through this adapter and holds a pointer to it, so the
    // adapter is made in the kit and not on the stack.
    auto& recorded = kit.make<creator::RecordedPrompterModel>(prompter);
    return kit.make<creator::CreatorRecorder>(
        creator::CreatorRecorder::Services{k.loop, k.defaults, k.folders, k.capture, k.screenCapture}, mirror,
        &recorded);
}

// Shows the teleprompter page by itself, in the form of a hub activity. The recorder is made on
// the same prompter and camera the caller passes, so page and recorder agree.
island::IslandActivity PreviewSamples::prompterActivity(SampleKit& kit, creator::PrompterModel& prompter,
                                                        creator::MirrorCamera& mirror) {
    auto& rec = recorder(kit, mirror, prompter);
    island::IslandActivity a;
    a.id = "hub";
    a.priority = 1000;
    a.leading = ui::View(ui::Image("chevron.left")).font(13, ui::FontWeight::semibold);
    a.trailing = ui::View(ui::Image("eye.slash"))
                     .font(11, ui::FontWeight::semibold)
                     .foregroundColor(ui::Color::white.opacity(0.5));
    a.minimal = ui::EmptyView();
    // The running teleprompter shows no camera preview: nothing keeps the
    // camera on for it.
    a.expanded = creator::PrompterView::body(
        prompter, creator::recordingSource(rec, kit.services.workspace, [] { return false; }));
    // The same height, id and priority as in `previewSectionsActivity`; keep them alike so these
    // pictures match in size.
    a.expandedHeight = 228;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

// Fills a model for each source of the hub and lets the real hub build its activity. State,
// camera, prompter and song recognizer may come from the caller, who can then set them up
// beforehand; the missing ones are made here. Whatever the caller passes must live until the image
// is drawn.
island::IslandActivity PreviewSamples::hub(SampleKit& kit, devices::BatteryMonitor& battery,
                                           const HubOptions& options) {
    auto& k = kit.services;
    using Kind = devices::VolumeMonitor::DeviceKind;
    const rt::WallTime now = k.loop.wallNow();
    auto& state = options.state ? *options.state : kit.make<hub::HubState>();
    // Written even into a state the caller supplied, so the page in the options wins over the one
    // already there.
    state.page = options.page;

    auto& timers = kit.make<tools::TimerController>(k.loop, k.sounds);
    // No timer runs, and the stopwatch stands paused at 83 seconds, 1:23.
    timers.override(tools::TimerController::Idle{}, tools::TimerController::StopwatchPaused{83}, {});

    auto& nowPlaying = kit.make<media::NowPlayingMonitor>(
        media::NowPlayingMonitor::Services{k.loop, k.workspace, k.bundle, k.distributed, k.scripts});
    // Stays empty unless something plays; the monitor is then overridden with nothing.
    std::optional<media::NowPlayingMonitor::Media> media;
    if (options.playing) {
        media.emplace();
        media->title = "Neon Tide";
        media->artist = "Lumen Field";
        media->duration = 262;
        media->elapsed = 74;
        media->elapsedAt = now;
        media->isPlaying = true;
        media->controllable = true;
    }
    nowPlaying.override(media, std::nullopt, {});

    auto& volume = kit.make<devices::VolumeMonitor>(k.loop, nullptr);
    volume.override({"AirPods Pro", Kind::airpods, 0.54f, false},
                    {{10, "AirPods Pro", Kind::airpods},
                     {11, pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"), Kind::speakers}});

    auto& calendar = kit.make<focus::CalendarMonitor>(k.loop, k.calendar);
    // Marked as overridden, then filled by hand: access granted and one meeting that starts in 25
    // minutes.
    calendar.overridden = true;
    calendar.access = focus::CalendarMonitor::Access::granted;
    calendar.events = std::vector<focus::CalendarMonitor::Event>{event(kit, 1500, true)};

    // The fetch function takes the request, drops the completion and returns a cancel function
    // that does nothing. No answer can therefore arrive and replace the weather set below. Names
    // under .invalid are reserved and do not resolve.
    auto& weather = kit.make<watchers::WeatherMonitor>(
        k.loop, k.location,
        [](const watchers::WeatherMonitor::Request&, watchers::WeatherMonitor::Completion) {
            return std::function<void()>([] {});
        },
        "forecast.invalid", "VelkaNotch");
    weather.weather = watchers::WeatherMonitor::Weather{18.4, 21, 12, "cloud.sun.fill", app::L("Parçalı bulutlu"),
                                                        pick("Kadıköy", "Istanbul"), now};

    auto& shelf = kit.make<tools::ShelfStore>(k.defaults, k.workspace, k.sharing);
    std::vector<std::filesystem::path> files(options.shelfFiles.begin(), options.shelfFiles.end());
    shelf.override(files);

    auto& quick = kit.make<quicksettings::QuickSettings>(quicksettings::QuickSettings::Platform{
        k.loop, k.wifi, k.controls, k.audio, k.bluetooth, k.scripts, k.assertions,
        k.defaults});
    quick.previewing = true;
    const std::string home = pick("Ev Ağı", "Home");
    // Name and signal repeat the first entry of the network list below, so the joined network and
    // its row agree. The list runs from the strongest signal, -48, to the weakest, -82.
    quick.wifi = quicksettings::QuickSettings::WiFi{true, home, -48};
    quick.networks = std::vector<quicksettings::QuickSettings::Network>{{home, -48, true, true},
                                                                         {"iPhone", -55, true, true},
                                                                         {"Kafe 5G", -63, true, false},
                                                                         {pick("Misafir", "Guest"), -71, false, false},
                                                                         {"TP-Link_3F2A", -82, true, false}};
    quick.bluetoothOn = true;
    quick.devices = std::vector<quicksettings::QuickSettings::Device>{{"1", "AirPods Pro", "Headphones", true},
                                                                       {"2", "Magic Keyboard", "Keyboard", true},
                                                                       {"3", "MX Master 3", "Mouse", false}};
    // One hour from now, and just on the page that shows it; on the other pages the value stays as
    // the model was made.
    if (options.page == hub::HubState::Page::awake) quick.awakeUntil = now + rt::seconds(3600);
    quick.micMuted = false;
    quick.darkMode = true;
    quick.nightShift = false;
    quick.desktopIconsHidden = false;
    quick.askingPassword = options.asking;

    auto& brightness = kit.make<devices::BrightnessMonitor>(k.loop, nullptr);
    brightness.brightness = 0.72;
    auto& keyboard = kit.make<devices::KeyboardMonitor>(k.loop, nullptr, nullptr);
    // A blocked backlight is shown at level 0 with the flag set, an ordinary one at 0.4.
    keyboard.override(std::nullopt, options.backlightBlocked ? 0.0 : 0.4, options.backlightBlocked);

    auto& focus = kit.make<focus::FocusMonitor>(k.loop, k.folders.temporary() / "velka-preview-home");
    // The built-in modes named in the interface's language, as every other
    // sample is: the picture is the same on every machine.
    auto modes = focus::FocusMonitor::defaultModes(focus::FocusMonitor::Language{pick("tr", "en") == "tr"});
    // A mode of the user's own, added after the built-in ones so that their positions stay as they
    // are.
    modes.push_back({"ornek.okuma", pick("Okuma", "Reading"), "book.fill", ui::Color::orange, std::nullopt});
    focus.overridden = true;
    focus.access = focus::FocusMonitor::Access::granted;
    // The third mode is the active one. With fewer than three the last is taken, and there is
    // always a last, since one was added just above.
    focus.active = modes.size() > 2 ? std::optional(modes[2]) : std::optional(modes.back());
    focus.modes = modes;

    auto& sliders = kit.make<island::SliderDragState>();
    auto& clipboard = kit.make<tools::ClipboardStore>(k.loop, k.pasteboard,
                                                      k.folders.temporary() / "velka-preview-clipboard");

    // The sources hold references and pointers, not copies. What they name belongs to the kit or
    // to the caller, so it outlives this function.
    hub::HubIsland::Sources sources{state, volume, battery, sliders, k.workspace, k.loop};
    sources.timers = &timers;
    sources.calendar = &calendar;
    sources.focus = &focus;
    sources.shelf = &shelf;
    sources.clipboard = &clipboard;
    sources.nowPlaying = &nowPlaying;
    sources.weather = &weather;
    sources.quick = &quick;
    sources.brightness = &brightness;
    sources.keyboard = &keyboard;
    sources.accessibility = k.accessibility;
    sources.http = &k.http;

    // The creator tools: the header's camera button and the teleprompter
    // page with its recorder, and the header's song button.
    auto& mirrorCamera = options.mirror ? *options.mirror : mirror(kit);
    auto& script = options.prompter ? *options.prompter : prompter(kit);
    sources.mirror = &mirrorCamera;
    sources.prompter = &script;
    // One camera and one script for the page and its recorder, as the real
    // hub has them.
    sources.recorder = &recorder(kit, mirrorCamera, script);
    sources.song = options.song ? options.song : &kit.make<media::SongRecognizer>(k.loop, nullptr);
    // These actions are functions that do nothing, as the hub is only drawn.
    hub::HubIsland::Actions actions;
    actions.close = [] {};
    actions.showBattery = [] {};
    actions.showNowPlaying = [] {};
    actions.openSettings = [] {};
    return hub::HubIsland::activity(sources, actions);
}

namespace {

// The shape of an activity that shows hub sections by themselves.
island::IslandActivity previewSectionsActivity(std::vector<ui::View> sections) {
    island::IslandActivity a;
    a.id = "hub";
    a.priority = 1000;
    a.leading = ui::Image("square.grid.2x2.fill").font(13, ui::FontWeight::semibold);
    a.trailing = ui::EmptyView();
    a.minimal = ui::EmptyView();
    // The frame takes the full height and holds the sections at the top, so spare room falls below
    // them.
    a.expanded = ui::VStack({.alignment = ui::HorizontalAlignment::center, .spacing = 6}, std::move(sections))
                     .frame(ui::FlexFrameOptions{.maxHeight = ui::inf, .alignment = ui::Alignment::top});
    a.expandedHeight = 228;
    a.showsLeadingWhenExpanded = true;
    a.bubbleOnLeading = false;
    return a;
}

}  // namespace

// Shows the hub's notifications and clipboard sections by themselves, with the state and clips
// made here.
island::IslandActivity PreviewSamples::lowerSections(SampleKit& kit) {
    auto& k = kit.services;
    using Item = notifications::NotificationMonitor::Item;
    const rt::WallTime now = k.loop.wallNow();
    auto& state = kit.make<hub::HubState>();
    // Newest first: one from 4 minutes ago (240 seconds) and one from 52 minutes ago (3120
    // seconds), with falling ids to match.
    state.notifications = std::vector<Item>{
        {3, "com.apple.MobileSMS", "Sam", "",
         pick("Yarın 10'da toplantı var, unutma!", "Meeting at 10 tomorrow, don't forget!"), now - rt::seconds(240),
         std::nullopt},
        {2, "com.apple.mail", "Deniz", pick("Sunum taslağı", "Slide draft"),
         pick("Son hâlini ekledim.", "Attached the final version."), now - rt::seconds(3120), std::nullopt},
    };
    state.clipboardEnabled = true;

    // A pasteboard and a scratch folder of its own, apart from the kit's pasteboard that the run's
    // other states share, so the list holds the three clips added below.
    auto& pasteboard = kit.make<platform::SimPasteboard>();
    auto& clipboard = kit.make<tools::ClipboardStore>(
        k.loop, pasteboard, kit.scratchFolder("velka-preview-clipboard-"));
    clipboard.refreshAccess();
    using Kind = tools::ClipboardItem::Kind;
    const std::string file = "/Users/deniz/Desktop/Sunum.key";
    // Added from the oldest to the newest, as they would have been copied: 3 hours, 40 minutes and
    // 2 minutes ago.
    clipboard.add({rt::newUUID(), Kind::files, file, std::nullopt, now - rt::seconds(10800), {file}});
    clipboard.add({rt::newUUID(), Kind::link, "https://example.com/launch-notes", std::nullopt,
                   now - rt::seconds(2400), {}});
    clipboard.add({rt::newUUID(), Kind::text,
                   pick("Toplantı notları: tasarım, yayın tarihi, fiyat", "Meeting notes: design, launch date, pricing"),
                   std::nullopt, now - rt::seconds(120), {}});
    // Marks the front clip as just copied. The test for an empty list comes first because
    // `front()` on an empty one is undefined.
    if (!clipboard.items()->empty()) state.copiedID = clipboard.items()->front().id;

    hub::HubNotificationsSection notes{state, [](const Item&) {}, [] {}, true};
    notes.workspace = &k.workspace;
    notes.loop = &k.loop;
    return previewSectionsActivity(
        {ui::View(notes), ui::View(hub::HubClipboardSection{state, clipboard, [] {}, true, k.workspace, k.loop})});
}

// Builds a month of usage in a ledger, gives it to the monitor and shows the network section with
// one speed test result.
island::IslandActivity PreviewSamples::networkSection(SampleKit& kit) {
    auto& k = kit.services;
    using watchers::NetworkUsageLedger;
    const rt::WallTime now = k.loop.wallNow();
    auto& state = kit.make<hub::HubState>();
    state.networkUsageEnabled = true;
    auto& monitor = kit.make<watchers::NetworkUsageMonitor>(
        k.loop, watchers::NetworkUsageMonitor::Platform{k.counters, k.paths, k.location, k.workspace},
        kit.scratchFolder("velka-preview-network-"));
    // The first day of this month, at this time of day (now when that is today).
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    // Goes back one day less than the day of the month: 14 days on the 15th, none on the 1st, when
    // both entries of a network fall on the same day.
    const rt::WallTime monthStart = now - std::chrono::hours(24) * (local.tm_mday - 1);
    const auto calendar = watchers::UsageCalendar::current();
    NetworkUsageLedger ledger;
    // `month` is the use booked on the first of the month and does not include `today`. The
    // month's total is their sum: 1.42 GB and 36.8 GB make 38.22 GB for the first network.
    struct Sample {
        const char* id;
        std::string name;
        NetworkUsageLedger::Kind kind;
        uint64_t today, month;
    };
    const Sample samples[] = {
        {"wifi:Ev", pick("Ev", "Home"), NetworkUsageLedger::Kind::wifi, 1'420'000'000ULL, 36'800'000'000ULL},
        {"wifi:iPhone", pick("Deniz'in iPhone'u", "Deniz's iPhone"), NetworkUsageLedger::Kind::hotspot, 318'000'000ULL,
         1'790'000'000ULL},
        {"wifi:Ofis", pick("Ofis", "Office"), NetworkUsageLedger::Kind::wifi, 0, 12'600'000'000ULL},
    };
    for (const Sample& s : samples) {
        const NetworkUsageLedger::Network network{s.id, s.name, s.kind, now};
        // Bytes are split nine to one between the two directions: 1'420'000'000 becomes
        // 1'278'000'000 and 142'000'000. Multiplying before dividing keeps the precision, and the
        // largest product, about 331 thousand million, fits easily in 64 bits.
        ledger.add({s.today * 9 / 10, s.today / 10}, network, now, calendar);
        ledger.add({s.month * 9 / 10, s.month / 10}, network, monthStart, calendar);
    }
    // The current network's id must be one of those in the ledger, or its figures would not be
    // found. The speed test result below carries the same id.
    monitor.override(ledger, std::string("wifi:Ev"), platform::LocationAccess::granted);
    auto& speed = kit.make<watchers::SpeedTest>(k.loop, kit.scratchFolder("velka-preview-speed-"));
    speed.results = std::vector<watchers::SpeedTest::Result>{
        {now - rt::seconds(720), std::string("wifi:Ev"), 245'300'000, 38'100'000, 812}};
    return previewSectionsActivity(
        {ui::View(hub::HubNetworkSection{true, monitor, &speed, [] {}, k.loop})});
}

// Gives back `path` when it is a regular file; otherwise draws a gradient, saves it in the
// temporary folder and returns that path. If the saving fails the original path comes back, so the
// caller must still cope with a file that is not there.
std::string PreviewSamples::desktopPicture(const std::string& path) {
    // With an error code a path that cannot be examined counts as missing and does not throw.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    // The system's thumbnails of its desktop pictures are 640 x 360.
    const QImage picture =
        artwork(120, ui::Color(64 / 255.0, 110 / 255.0, 170 / 255.0), ui::Color(230 / 255.0, 150 / 255.0, 110 / 255.0))
            .scaled(640, 360);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    // The name is fixed and the picture is the same each time, so a later call simply replaces the
    // file.
    const auto file = app::services().folders->temporary() / "velka-preview-desktop.png";
    if (!rt::writeFileAtomic(file, std::string_view(bytes.constData(), size_t(bytes.size())), 0644)) return path;
    return file.string();
}

// Turns one reading into five states. The order matters: the exporter takes the first for the
// menus, the second for the island and the third for the charge limit. Values not set here, such
// as a temperature, stay as they were read.
std::vector<devices::BatterySnapshot> PreviewSamples::batteryColumns(devices::BatterySnapshot reading) {
    // Set before the copies are made, so all five have a battery and low-power mode is off until
    // the last one turns it on.
    reading.hasBattery = true;
    reading.lowPowerMode = false;
    auto battery = reading;
    battery.percent = 64;
    battery.isCharging = false;
    battery.onAC = false;
    battery.minutesToEmpty = 192;
    auto charging = reading;
    charging.percent = 47;
    charging.isCharging = true;
    charging.onAC = true;
    charging.minutesToFull = 65;
    auto plugged = reading;
    plugged.percent = 80;
    plugged.isCharging = false;
    plugged.onAC = true;
    // Copied from the battery state, not from the reading, so it is also unplugged and keeps the
    // 192 minutes left; the same goes for the low-power state below.
    auto low = battery;
    low.percent = 12;
    auto lowPower = battery;
    lowPower.percent = 31;
    lowPower.lowPowerMode = true;
    return {battery, charging, plugged, low, lowPower};
}

}  // namespace preview
