/*
 * Makes the sample content of the demo: a meeting, a running timer, a filled hub and a music
 * player. The features' own models are used, but their state is written in by hand, through
 * `override` or straight into fields. Each holder sets up its models in its constructor and owns
 * them. The timer and music holders build their island activity there as the last step, while the
 * hub builds one whenever it is asked. Times are reckoned from the loop's wall clock at the moment
 * of construction.
 */
#include "demo/DemoSamples.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "app/L10n.h"
#include "creator/CreatorRecorder.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterModel.h"
#include "demo/Demo.h"
#include "devices/BatteryMonitor.h"
#include "devices/BrightnessMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeMonitor.h"
#include "focus/CalendarIsland.h"
#include "focus/FocusMonitor.h"
#include "hub/HubIsland.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "media/NowPlayingMonitor.h"
#include "media/SongRecognizer.h"
#include "platform/Folders.h"
#include "platform/SpeechRecognition.h"
#include "quicksettings/QuickSettings.h"
#include "tools/ClipboardStore.h"
#include "tools/ShelfStore.h"
#include "tools/TimerController.h"
#include "tools/TimerIsland.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "watchers/WeatherMonitor.h"

namespace demo {

namespace {

// The media every sample player shows: 262 s long, 74 s in.
media::NowPlayingMonitor::Media samplesTrack(rt::WallTime now) {
    media::NowPlayingMonitor::Media m;
    m.title = "Neon Tide";
    m.artist = "Lumen Field";
    m.duration = 262;
    m.elapsed = 74;
    // The position goes with the moment it was taken, so a reader can count on from it: ten
    // seconds later the playing track stands at 84 s.
    m.elapsedAt = now;
    m.isPlaying = true;
    m.controllable = true;
    return m;
}

}  // namespace

// MARK: - Kit

DemoKit::DemoKit(DemoServices services)
    : services(services),
      microphone([&loop = services.loop](std::function<void()> fn) { loop.post(std::move(fn)); }) {}

DemoKit::~DemoKit() = default;

// The caller owns the prompter, but it works on the kit's settings and microphone, so the kit has
// to outlive it. The follower's language is a function, so it is looked up when asked for and not
// fixed here.
std::unique_ptr<creator::PrompterModel> DemoKit::makePrompter(const std::string& text) {
    auto prompter = std::make_unique<creator::PrompterModel>(
        services.loop, defaults.standard(),
        creator::VoiceFollower::Services{
            services.loop, platform::unavailableSpeechRecognition(), microphone, std::string(),
            [] { return std::string(app::L10n::isEnglish() ? "en" : "tr"); }});
    // Set after construction, so it replaces whatever text the model started with.
    prompter->text = text;
    return prompter;
}

// Only the settings are the kit's own here; capture and workspace are the ones the kit was given.
std::unique_ptr<creator::MirrorCamera> DemoKit::makeMirror() {
    return std::make_unique<creator::MirrorCamera>(services.loop, services.capture,
                                                   defaults.standard(), services.workspace);
}

// MARK: - Meeting and timer

focus::CalendarMonitor::Event sampleMeeting(rt::WallTime now, double seconds) {
    focus::CalendarMonitor::Event e;
    // The ids are the same for every sample meeting, so two of them cannot be told apart by id.
    e.id = "ornek";
    e.eventIdentifier = "ornek";
    e.title = Demo::pick("Haftalık ürün toplantısı", "Weekly product sync");
    // `seconds` is the time left until the start, and the end is counted from the start: 1500
    // gives a meeting that begins in 25 minutes and ends 70 minutes from now.
    e.start = now + rt::seconds(seconds);
    e.end = e.start + rt::seconds(2700);
    e.color = ui::Color::blue;
    e.meeting = focus::CalendarMonitor::Meeting{"Zoom", "https://example.zoom.us/j/123456789"};
    return e;
}

island::IslandActivity meetingAlert(const focus::CalendarMonitor::Event& event,
                                    platform::Workspace& workspace) {
    // The island's own calendar alert: its id, priority, ring and card.
    return focus::CalendarIsland::activity(event, true, 300, {}, workspace);
}

DemoTimer::DemoTimer(DemoKit& kit)
    : timers(std::make_unique<tools::TimerController>(kit.services.loop, kit.services.sounds)) {
    // The timer is given by the moment it ends, 754 s (12 min 34 s) after construction, so time
    // spent before it is shown comes off the countdown.
    timers->override(
        tools::TimerController::TimerRunning{kit.services.loop.wallNow() + rt::seconds(754), 1500},
        tools::TimerController::StopwatchState(tools::TimerController::Idle{}), {});
    // Has to follow the override, since the activity is built from the controller's state.
    activity = tools::TimerIsland::timerActivity(*timers);
}

DemoTimer::~DemoTimer() = default;

// MARK: - Hub

std::vector<std::string> DemoHub::sampleShelf() {
    // These paths come with macOS, so no sample files have to be created.
    return {"/System/Applications/Notes.app", "/System/Applications/Preview.app",
            "/System/Library/Sounds/Glass.aiff"};
}

std::string DemoHub::samplePrompterText() {
    return Demo::pick(
        "Merhaba! Bugün size MacBook'un çentiğini nasıl daha kullanışlı hâle getirdiğimi "
        "göstereceğim. Velka "
        "Notch ile müzik, toplantılar ve bildirimler tam kameranın altında. Hadi başlayalım.",
        "Hi everyone! Today I'll show you how I made my MacBook's notch actually useful. With "
        "Velka Notch, "
        "music, meetings and notifications live right under the camera. Let's get started.");
}

// `o.battery` is dereferenced at once and has no fallback, so it must not be null. State, mirror,
// prompter and song may be null; the hub then makes its own. Those passed in are only borrowed and
// must outlive the hub.
DemoHub::DemoHub(DemoKit& kit, Options o) : kit_(kit), battery_(*o.battery), state_(o.state) {
    auto& s = kit.services;
    auto& loop = s.loop;
    const auto now = loop.wallNow();
    if (!state_) {
        ownState_ = std::make_unique<hub::HubState>();
        state_ = ownState_.get();
    }
    // This also writes to a borrowed state, so making a hub turns the page for whoever shares it.
    state_->page = o.page;

    timers_ = std::make_unique<tools::TimerController>(loop, s.sounds);
    // No timer runs; the stopwatch stands still at 83 s, which is 1 min 23 s.
    timers_->override(tools::TimerController::TimerState(tools::TimerController::Idle{}),
                      tools::TimerController::StopwatchPaused{83}, {});

    nowPlaying_ = std::make_unique<media::NowPlayingMonitor>(
        media::NowPlayingMonitor::Services{loop, s.workspace, s.bundle, s.distributed, s.scripts});
    // With `playing` false there is neither a track nor an entry in the session list.
    nowPlaying_->override(o.playing ? std::optional(samplesTrack(now)) : std::nullopt, std::nullopt,
                          {});

    volume_ = std::make_unique<devices::VolumeMonitor>(loop, nullptr);
    // The device in use has the name and kind of the first entry in the list; change both
    // together.
    volume_->override({"AirPods Pro", devices::VolumeMonitor::DeviceKind::airpods, 0.54f, false},
                      {{10, "AirPods Pro", devices::VolumeMonitor::DeviceKind::airpods},
                       {11, Demo::pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"),
                        devices::VolumeMonitor::DeviceKind::speakers}});

    calendar_ = std::make_unique<focus::CalendarMonitor>(loop, s.calendar);
    calendar_->overridden = true;
    calendar_->access = focus::CalendarMonitor::Access::granted;
    calendar_->events = std::vector{sampleMeeting(now, 1500)};

    weather_ = std::make_unique<watchers::WeatherMonitor>(
        loop, s.location, watchers::WeatherMonitor::Send(), std::string(), std::string());
    weather_->weather = watchers::WeatherMonitor::Weather{18.4,
                                                          21,
                                                          12,
                                                          "cloud.sun.fill",
                                                          app::L("Parçalı bulutlu"),
                                                          Demo::pick("Kadıköy", "Istanbul"),
                                                          now};

    shelf_ = std::make_unique<tools::ShelfStore>(kit.defaults.standard(), s.workspace, s.sharing);
    // An empty `shelfFiles` gives an empty shelf; nothing here falls back to `sampleShelf()`.
    shelf_->override(std::vector<std::filesystem::path>(o.shelfFiles.begin(), o.shelfFiles.end()));

    quick_ = std::make_unique<quicksettings::QuickSettings>(quicksettings::QuickSettings::Platform{
        loop, s.wifi, s.systemControls, s.audio, s.bluetooth, s.scripts, s.powerAssertions,
        kit.defaults.standard()});
    quick_->previewing = true;
    // One string names both the joined network and the first row of the list, so the two match in
    // either language. Their signal, -48, has to agree as well.
    const std::string home = Demo::pick("Ev Ağı", "Home");
    quick_->wifi = quicksettings::QuickSettings::WiFi{true, home, -48};
    quick_->networks = std::vector<quicksettings::QuickSettings::Network>{
        {home, -48, true, true},
        {"iPhone", -55, true, true},
        {"Kafe 5G", -63, true, false},
        {Demo::pick("Misafir", "Guest"), -71, false, false},
        {"TP-Link_3F2A", -82, true, false}};
    quick_->bluetoothOn = true;
    quick_->devices =
        std::vector<quicksettings::QuickSettings::Device>{{"1", "AirPods Pro", "Headphones", true},
                                                          {"2", "Magic Keyboard", "Keyboard", true},
                                                          {"3", "MX Master 3", "Mouse", false}};
    // An end time is given only when the hub opens on the awake page. It is worked out once, so a
    // later change of page neither adds nor removes it.
    quick_->awakeUntil = o.page == hub::HubState::Page::awake
                             ? std::optional(now + rt::seconds(3600))
                             : std::nullopt;
    quick_->micMuted = false;
    quick_->darkMode = true;
    quick_->nightShift = false;
    quick_->desktopIconsHidden = false;

    brightness_ = std::make_unique<devices::BrightnessMonitor>(loop, nullptr);
    brightness_->brightness = 0.72;
    keyboard_ = std::make_unique<devices::KeyboardMonitor>(loop, nullptr, nullptr);
    keyboard_->override(std::nullopt, 0.4, false);

    focus_ = std::make_unique<focus::FocusMonitor>(loop, s.folders.home());
    auto modes = focus::FocusMonitor::defaultModes(focus::FocusMonitor::Language{Demo::turkish()});
    // Appended last on purpose of the lines below: `modes.back()` makes this mode the active one.
    // A mode pushed after it would become active instead.
    modes.push_back({"ornek.okuma", Demo::pick("Okuma", "Reading"), "book.fill", ui::Color::orange,
                     std::nullopt});
    focus_->overridden = true;
    focus_->access = focus::FocusMonitor::Access::granted;
    focus_->active = modes.back();
    focus_->modes = modes;

    // The hub's clipboard section reads a history of its own, never the
    // user's; the folder is only read.
    clipboard_ = std::make_unique<tools::ClipboardStore>(
        loop, s.pasteboard, s.folders.temporary() / "velka-demo-hub-clipboard");

    // Must be settled before the recorder is made, because the recorder is handed `*mirror_`.
    mirror_ = o.mirror;
    if (!mirror_) {
        ownMirror_ = kit.makeMirror();
        mirror_ = ownMirror_.get();
    }
    // The sample text goes only into a prompter made here; a borrowed one keeps its own.
    prompter_ = o.prompter;
    if (!prompter_) {
        ownPrompter_ = kit.makePrompter(samplePrompterText());
        prompter_ = ownPrompter_.get();
    }
    recorder_ = std::make_unique<creator::CreatorRecorder>(
        creator::CreatorRecorder::Services{loop, kit.defaults.standard(), s.folders, s.capture,
                                           s.screenCapture},
        *mirror_, nullptr);
    recorder_->previewing = true;
    song_ = o.song;
    if (!song_) {
        ownSong_ = std::make_unique<media::SongRecognizer>(loop, nullptr);
        song_ = ownSong_.get();
    }
}

// Destroying a `std::unique_ptr` needs the complete type, and the models' headers are included
// here. Borrowed objects are left alone.
DemoHub::~DemoHub() = default;

// Each call builds a new activity from the same models, so changes made to them in between are
// there for the next one.
island::IslandActivity DemoHub::activity() const {
    auto& s = kit_.services;
    hub::HubIsland::Sources sources{*state_,     *volume_,
                                    battery_,    sliders_,
                                    s.workspace, s.loop};
    // The constructor has set every pointer used from here on, owned or borrowed, so none of them
    // is null.
    sources.timers = timers_.get();
    sources.calendar = calendar_.get();
    sources.focus = focus_.get();
    sources.shelf = shelf_.get();
    sources.clipboard = clipboard_.get();
    sources.song = song_;
    sources.nowPlaying = nowPlaying_.get();
    sources.weather = weather_.get();
    sources.quick = quick_.get();
    sources.brightness = brightness_.get();
    sources.keyboard = keyboard_.get();
    sources.mirror = mirror_;
    sources.recorder = recorder_.get();
    sources.prompter = prompter_;
    // The first four actions can be called and do nothing.
    hub::HubIsland::Actions actions{[] {}, [] {}, [] {}, [] {}, {}};
    return hub::HubIsland::activity(sources, actions);
}

// MARK: - Music

QImage DemoMusic::artwork(int side, const ui::Color& from, const ui::Color& to) {
    // A new QImage holds uninitialised pixels. The fill covers all of them, but it blends, so both
    // colours should be opaque.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // −60°: from the bottom-left corner towards the top-right one.
    const double r = side / 2.0, a = -60 * M_PI / 180;
    // The line runs through the centre with length `side`, and y grows downwards. For a side of
    // 120 it goes from about (30, 112) to (90, 8); beyond its ends the end colours simply
    // continue.
    QLinearGradient g(r - r * std::cos(a), r - r * std::sin(a), r + r * std::cos(a),
                      r + r * std::sin(a));
    // Resolved for the dark scheme whatever the interface uses, so the picture is the same in
    // both.
    g.setColorAt(0, from.toQColor(ui::ColorScheme::dark));
    g.setColorAt(1, to.toQColor(ui::ColorScheme::dark));
    p.fillRect(image.rect(), g);
    return image;
}

DemoMusic::DemoMusic(DemoKit& kit, island::IslandModel& island) {
    auto& s = kit.services;
    auto& loop = s.loop;
    const QImage track = artwork(120, ui::Color(0.85, 0.25, 0.35), ui::Color(0.35, 0.10, 0.45));
    const QImage live = artwork(120, ui::Color::red, ui::Color::black);
    const media::NowPlayingMonitor::SourceApp music{
        std::string("com.apple.Music"), Demo::pick("Müzik", "Music"),
        s.workspace.iconForFile("/System/Applications/Music.app")};
    const media::NowPlayingMonitor::SourceApp safari{
        std::string("com.apple.Safari"), "Safari",
        s.workspace.iconForFile("/Applications/Safari.app")};
    auto media = samplesTrack(loop.wallNow());
    media.album = "Afterglow";
    media.app = music;
    // The first session below repeats this 1 along with the title, artist, app and picture, so
    // that the current track and its session agree. Change them together.
    media.pid = 1;
    monitor = std::make_unique<media::NowPlayingMonitor>(
        media::NowPlayingMonitor::Services{loop, s.workspace, s.bundle, s.distributed, s.scripts});
    monitor->override(media, track,
                      {{1, "Neon Tide", "Lumen Field", true, music, track},
                       {2, "Harbor Lights (Live Session)", "Harbor", false, safari, live}});
    volume = std::make_unique<devices::VolumeMonitor>(loop, nullptr);
    volume->override(
        {"AirPods Pro", devices::VolumeMonitor::DeviceKind::airpods, 0.54f, false},
        {{10, "AirPods Pro", devices::VolumeMonitor::DeviceKind::airpods},
         {11, Demo::pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"),
          devices::VolumeMonitor::DeviceKind::speakers},
         {12, Demo::pick("4K Ekran", "4K Display"), devices::VolumeMonitor::DeviceKind::display}});
    panel = std::make_unique<media::NowPlayingPanelState>();
    panel->panel = media::NowPlayingPanelState::Panel::player;
    lyrics = std::make_unique<media::LyricsStore>(s.http, media::LyricsStore::Config{});
    // Switched off by hand before the activity is built, so the player starts without lyrics.
    lyrics->state = media::LyricsStore::State::of(media::LyricsStore::State::Kind::off);
    control = std::make_unique<media::MediaAppControl>(loop, s.workspace, s.scripts);
    // Comes last because it takes all the models made above. `island` belongs to the caller.
    activity = media::NowPlayingIsland::activity(*monitor, *volume, *panel, *lyrics, sliders,
                                                 island, *control);
}

DemoMusic::~DemoMusic() = default;

}  // namespace demo
