/*
 * Builds the full tour as a list of timed closures and plays it back against the main loop's
 * clock. prepare makes the sample models and activities first and then adds the steps, which reach
 * the models through members and hold their own copies of the activities. run must come after it,
 * because it copies the finished list, sorts the copy and starts the timer that calls fireDue.
 * From then on each step changes the stage, the island model or the sample models directly. The
 * music glow runs beside the steps on a timer and a subscription of its own, from startMusicGlow
 * until stopMusicGlow.
 */
#include "demo/DemoScript.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "agents/AgentIsland.h"
#include "agents/AgentMonitor.h"
#include "agents/ClawdAnimation.h"
#include "creator/CreatorRecorder.h"
#include "creator/MirrorCamera.h"
#include "creator/PrompterModel.h"
#include "creator/PrompterView.h"
#include "demo/Demo.h"
#include "demo/DemoStage.h"
#include "focus/CalendarIsland.h"
#include "devices/BatteryMonitor.h"
#include "devices/BluetoothIsland.h"
#include "devices/BluetoothMonitor.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeMonitor.h"
#include "hub/HubState.h"
#include "island/LevelMeter.h"
#include "media/LyricsStore.h"
#include "media/NowPlayingIsland.h"
#include "media/SongRecognizer.h"
#include "notifications/NotificationIsland.h"
#include "platform/Folders.h"
#include "platform/Pasteboard.h"
#include "preview/PreviewSamples.h"
#include "rt/Files.h"
#include "rt/Text.h"
#include "rt/Uuid.h"
#include "tools/ClipboardPicker.h"
#include "tools/ClipboardStore.h"
#include "ui/drawing/Font.h"
#include "ui/drawing/Image.h"
#include "ui/drawing/Renderer.h"
#include "ui/motion/Animation.h"
#include "ui/motion/Transaction.h"
#include "ui/stacks/Stack.h"

namespace demo {

namespace {

// Writes the found song's cover, a 240-point square in the track's colours,
// into the temporary folder; answers its file URL. A cover that cannot be
// written only leaves the song page with its placeholder.
std::string writeDemoArtwork(platform::Folders& folders) {
    // The name is fixed, so a later tour writes to the same path instead of leaving one more file
    // behind.
    const auto file = folders.temporary() / "velka-demo-artwork.png";
    const QImage image = preview::PreviewSamples::artwork(240, ui::Color(0.85, 0.25, 0.35),
                                                          ui::Color(0.35, 0.1, 0.45));
    // The buffer writes into this array through a pointer, so the array is declared first and
    // destroyed last.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Nothing is written unless the PNG encoding worked. The result of the write is dropped on
    // purpose, and the URL below is returned either way. Mode 0600 lets only the owner read the
    // file.
    if (image.save(&buffer, "PNG"))
        (void)rt::writeFileAtomic(file, std::string_view(bytes.constData(), size_t(bytes.size())),
                                  0600);
    return QUrl::fromLocalFile(QString::fromStdString(file.string()))
        .toString(QUrl::FullyEncoded)
        .toStdString();
}

}  // namespace

// The four references are kept, not copied, so the stage state, the island model, the glow and the
// kit must all outlive the script.
Script::Script(DemoState& state, island::IslandModel& model, island::IslandGlow& glow, DemoKit& kit,
               std::function<void()> terminate)
    : state_(state), model_(model), glow_(glow), kit_(kit), terminate_(std::move(terminate)) {}

// Defined here and not in the header because the unique_ptr members point to types the header only
// forward-declares; deleting them needs the full types included above.
Script::~Script() = default;

// MARK: - Engine

void Script::run() {
    // Every step time is measured from this moment, so it is set before the timer can tick.
    start_ = kit_.services.loop.now();
    // (No process activity here: nothing on this desktop naps or throttles
    // an application that is in front.)
    pending_ = steps_;
    // fireDue looks only at the front of the list, so the copy must be in time order. steps_
    // itself keeps the order of the add calls.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Step& a, const Step& b) { return a.time < b.time; });
    // The tick that finds the list empty stops the timer, which also makes running() false. With
    // no steps at all, that is the first tick.
    timer_ = kit_.services.loop.every(rt::seconds(1.0 / 120), lifetime_.guard([this] {
        fireDue();
        if (pending_.empty()) timer_.invalidate();
    }));
}

// Can also be called without the timer, since it depends only on the loop's clock, start_ and
// pending_.
void Script::fireDue() {
    // Read once per call: a step that falls due while an earlier action is running waits for the
    // next call. If a stall ends at 23.35 s with the steps of 23.0 and 23.3 still pending, both
    // fire in this one call.
    const double elapsed = rt::toSeconds(kit_.services.loop.now() - start_);
    while (!pending_.empty() && elapsed >= pending_.front().time) {
        // The step is taken out of the list before its action runs. An action that looks at
        // pendingCount() or calls fireDue again therefore never meets itself, and the reference to
        // the front is not used after the erase.
        auto step = std::move(pending_.front());
        pending_.erase(pending_.begin());
        step.action();
    }
}

// Two parts work side by side: a watcher that decides whether the glow shows, and a timer that
// feeds the level meter made-up values. Each call appends another watcher, so a call is paired
// with stopMusicGlow before the next one.
void Script::startMusicGlow(const ui::Color& color) {
    glow_.musicColor = color;
    // The glow is on only while the island is compact and the music activity is primary. Any other
    // presentation, or another activity in front, turns it off. The id must match that of the
    // music activity.
    auto update = [this] {
        const auto primary = model_.primary();
        const bool music = model_.presentation() == island::IslandModel::Presentation::compact &&
                           primary && primary->id == "now-playing";
        // This runs after every change of the model, so it writes only when the value really
        // differs.
        if (music != *glow_.music) glow_.music = music;
    };
    // The subscription below reports later changes only, so the present state is judged once here.
    // The step at 0.6 s starts the music activity before it calls this method for that reason.
    update();
    // After each change has been applied: the model announces it before.
    glowWatch_.push_back(model_.objectWillChange().sink(lifetime_.guard(
        [this, update](const rt::Unit&) { kit_.services.loop.post(lifetime_.guard(update)); })));
    // The beat counts from this call and not from the start of the tour, so the first pulse comes
    // with the glow.
    const auto origin = kit_.services.loop.now();
    beat_ = kit_.services.loop.every(rt::seconds(0.01), lifetime_.guard([this, origin] {
        const double t = rt::toSeconds(kit_.services.loop.now() - origin);
        // A pulse every 0.5 s, or 120 beats a minute. It jumps to 1 on the beat and decays: about
        // 0.25 after 0.1 s, and below 0.001 just before the next beat.
        const double e = std::exp(-14 * std::fmod(t, 0.5));
        // A slow swing between 0 and 1 with a period of about 2 s (2π / 3.1), not locked to the
        // beat, so that successive beats do not look identical.
        const double s = 0.5 + 0.5 * std::sin(3.1 * t);
        // The overall level moves between 0.08 and 0.26. Of the four values after it, the first
        // and last follow the beat (0.03 to 0.25 and 0.01 to 0.022), while the middle two follow
        // the slow swing.
        island::LevelMeter::shared().push(float(0.08 + 0.18 * e),
                                          {float(0.03 + 0.22 * e), float(0.04 + 0.05 * s),
                                           float(0.02 + 0.03 * s), float(0.01 + 0.012 * e)},
                                          0.01, kit_.services.loop.wallNow());
    }));
}

// The watcher goes before the flag is cleared, so that no new change of the model can schedule an
// update that sets it again.
void Script::stopMusicGlow() {
    beat_.invalidate();
    glowWatch_.clear();
    glow_.music = false;
}

// MARK: - Step helpers

void Script::caption(const char* turkish, const char* english) {
    state_.caption = Demo::pick(turkish, english);
}

void Script::captionOff() {
    state_.caption = std::nullopt;
}

void Script::hover(bool on) {
    model_.isHovering = on;
}

void Script::dismissAlert() {
    model_.clearAlert();
}

void Script::warmUp(const std::vector<island::IslandActivity>& activities) {
    ui::Environment dark;
    dark.colorScheme = ui::ColorScheme::dark;
    // The rendered result is thrown away. Each view is drawn at the same 365 by 228 size and in
    // the dark scheme.
    for (const auto& a : activities) (void)ui::renderView(a.expanded, {365, 228}, 1, dark);
}

devices::BatterySnapshot Script::readBattery() const {
    return devices::BatteryReader::read(kit_.services.power);
}

// MARK: - The full tour

void Script::prepare() {
    // The activities made here are locals, so the steps below capture them by value; a reference
    // would dangle by the time a step fires. Only models held by members or by the kit are reached
    // through this.
    auto& s = kit_.services;
    auto& loop = s.loop;
    const auto& layout = Demo::layout();
    // Targets on the island are offsets from the centre cx, and resting places are fractions of
    // the stage. With a width of 1440, cx + 24 is 744 and 0.83 * W is about 1195.
    const double W = layout.size.width, H = layout.size.height, cx = W / 2;
    const bool tr = Demo::turkish();
    const auto now = loop.wallNow();

    // 1. Battery.
    auto battery = readBattery();
    // These fields are overwritten so that the tour shows the same charge even on a machine
    // without a battery: 76 percent, discharging, 247 minutes (4 h 7 min) left. The other fields
    // keep what was read.
    battery.hasBattery = true;
    battery.percent = 76;
    battery.isCharging = false;
    battery.onAC = false;
    battery.minutesToEmpty = 247;
    battery.lowPowerMode = false;
    battery_ = std::make_unique<devices::BatteryMonitor>(loop, nullptr);
    // The monitor the hubs are given and the stage get the same values, so both show one charge.
    battery_->snapshot = battery;
    state_.snapshot = battery;

    // 2. Music and timer.
    auto& kit = kit_.samples;
    using preview::PreviewSamples;
    const auto musicActivity =
        PreviewSamples::musicActivity(kit, model_, media::NowPlayingPanelState::Panel::player, false,
                                      media::LyricsStore::State::of(media::LyricsStore::State::Kind::off));
    const auto timerActivity = PreviewSamples::timerActivity(kit);

    // 3.-5. Hub state, camera, prompter, song.
    hubState_ = &kit.make<hub::HubState>();
    mirror_ = &PreviewSamples::mirror(kit);
    mirror_->standIn = ui::View(DemoCameraScene());
    prompter_ = &PreviewSamples::prompter(kit);
    prompter_->text =
        Demo::pick("Merhaba! Bugün size MacBook’un çentiğini nasıl daha kullanışlı hâle "
                   "getirdiğimi göstereceğim. Müzik, "
                   "toplantılar ve bildirimler tam kameranın altında; Claude Code bile buradan "
                   "izin istiyor. Şimdi kayda "
                   "basıyorum ve metnim gözümün hemen önünde akıyor. Kameraya bakarken okuyorum, "
                   "notlarıma değil. İzleyenler "
                   "prompter’ı hiç görmüyor; ada kayda girmiyor. Bitince kayıt Filmler klasörüne "
                   "iniyor ve Mac’imden "
                   "çıkmıyor. Hadi başlayalım.",
                   "Hi everyone! Today I’ll show you how I made my MacBook’s notch actually "
                   "useful. Music, meetings and "
                   "notifications live right under the camera, and even Claude Code asks for "
                   "approval here. Now I hit "
                   "record and my script scrolls right in front of my eyes. I’m reading while "
                   "looking at the lens, not at "
                   "my notes. Viewers never see the prompter; the island stays out of the "
                   "recording. When I’m done, the "
                   "video lands in my Movies folder and never leaves my Mac. Let’s get started.");
    prompter_->fontSize = 17;
    prompter_->speed = 14;
    song_ = &kit.make<media::SongRecognizer>(loop, nullptr);
    // The cover is written now, long before the song page opens at 39.2 s.
    song_->sample = media::SongRecognizer::Song{"Neon Tide", "Lumen Field", writeDemoArtwork(s.folders),
                                                std::string("https://music.example.com/track/neon-tide")};

    // 6. The home hub, on the shared hub state.
    PreviewSamples::HubOptions homeOptions;
    homeOptions.shelfFiles = PreviewSamples::shelfFiles();
    // The hub shares this state with the script, so later steps turn its pages by setting
    // hubState_->page and need not build the hub again.
    homeOptions.state = hubState_;
    homeOptions.mirror = mirror_;
    homeOptions.prompter = prompter_;
    homeOptions.song = song_;
    const auto home = PreviewSamples::hub(kit, *battery_, homeOptions);

    // 7. Meeting: the island's own calendar alert, with its 300 s lead.
    const auto meeting = focus::CalendarIsland::activity(PreviewSamples::event(kit, 300, true), true,
                                                         300, {}, s.workspace);

    // 8. Agents: one working session, and its approval and answered copies.
    agents_ = &PreviewSamples::agents(kit, {agents::AgentMonitor::State::working}, std::nullopt);
    // A copy, which needs at least one sample session in the list. The approval and answered
    // versions are copied from it in turn, so they remain the same session in other states.
    const auto session = agents_->sessions->front();
    const auto agentActivity =
        agents::AgentIsland::activity(*agents_, [](const agents::AgentMonitor::Session&) {});
    auto asking = session;
    asking.setState(agents::AgentMonitor::State::approval, now);
    asking.request =
        agents::AgentMonitor::Request{rt::newUUID(), "Bash", "npm test -- --watch=false", {}, ""};
    // Copied from the working session and not from asking, so it carries neither the approval
    // state nor the request. Its reaction and times are filled in when the step at 23.3 s fires.
    auto answered = session;
    const auto request = agents::AgentIsland::requestActivity(asking, *agents_);

    // 9. Message and reply.
    notifications::NotificationMonitor::Item message;
    message.id = 1;
    message.bundleID = "com.apple.MobileSMS";
    message.title = "Sam";
    message.body = Demo::pick("Akşam 8'de buluşalım mı? Yeri sen seç 🙂",
                              "Dinner at 8? You pick the place 🙂");
    message.date = now;
    // Shared between the reply activity and the script: the steps from 9.1 s on type into it and
    // change its state.
    reply_ = std::make_shared<notifications::ReplyModel>();
    const notifications::NotificationIsland::Context context{loop, s.workspace};
    const auto notification =
        notifications::NotificationIsland::activity(context, message, true, [] {});
    const auto replyActivity =
        notifications::NotificationIsland::replyActivity(context, message, reply_);

    // 10. AirPods.
    bluetooth_ = std::make_unique<devices::BluetoothMonitor>(loop, nullptr, nullptr);
    devices::BluetoothMonitor::Device pods;
    pods.id = "a";
    pods.name = "AirPods Pro";
    pods.kind = devices::BluetoothMonitor::Kind::airpods;
    pods.battery = {std::nullopt, 84, 79, 46};
    pods.productID = 0x2014;
    pods.vendorID = 0x4C;
    bluetooth_->connected = std::vector{pods};

    // 11. The prompter running under the camera, with its recorder.
    auto prompterHub = PreviewSamples::prompterActivity(kit, *prompter_, *mirror_);
    prompterHub.expanded = prompterHub.expanded.id("demo-prompter-running");

    // 12.-13. Warm-up, with four further hubs on a kit of their own that
    // lets them go afterwards.
    {
        // Declared before warm, so it is destroyed after it: the warmed activities go first, then
        // the models they were built on.
        preview::SampleKit pages(kit.services);
        std::vector<island::IslandActivity> warm{home};
        for (auto page : {hub::HubState::Page::quick, hub::HubState::Page::mirror,
                          hub::HubState::Page::prompter, hub::HubState::Page::song}) {
            // The state option stays unset, so choosing a page here does not touch hubState_,
            // which must still be on its first page when the tour opens the hub at 32.8 s.
            PreviewSamples::HubOptions o;
            o.page = page;
            o.shelfFiles = PreviewSamples::shelfFiles();
            if (page == hub::HubState::Page::mirror || page == hub::HubState::Page::prompter) {
                o.mirror = mirror_;
                o.prompter = prompter_;
            }
            warm.push_back(PreviewSamples::hub(pages, *battery_, o));
        }
        for (const auto& a : {meeting, notification, replyActivity, musicActivity, request})
            warm.push_back(a);
        // Must stay inside this block, while the models of the four extra hubs are alive.
        warmUp(warm);
    }

    // The tour.
    add(0.6, [this, musicActivity] {
        model_.start(musicActivity);
        startMusicGlow(ui::Color(0.85, 0.25, 0.35));
        caption("Müzik, kapak renginde ritimle parlayan çentik",
                "Music, glowing to the beat in the artwork’s colour");
    });
    add(2.0, [this, W, H] { state_.showCursor({0.78 * W, 0.63 * H}); });
    add(2.2, [this, cx] { state_.move({cx + 24, 16}, 0.9); });
    add(3.1, [this] {
        hover(true);
        caption("Üstüne gel, oynatıcı açılsın", "Hover to open the player");
    });
    // The pointer leaves first and the hover ends 0.2 s later, while the move is still on its way
    // until 6.3 s.
    add(5.6, [this, W, H] { state_.move({0.83 * W, 0.7 * H}, 0.7); });
    add(5.8, [this] {
        hover(false);
        captionOff();
    });
    add(6.6, [this, notification] {
        model_.showAlert(notification);
        caption("Mesajlara çentikten cevap ver", "Reply to messages from the notch");
    });
    add(7.5, [this, cx] { state_.move({cx + 150, 44}, 0.8); });
    add(8.3, [this] { hover(true); });
    // The step itself makes the result of the click: the reply form is shown as an alert after the
    // message.
    add(8.6, [this, replyActivity] {
        state_.click();
        model_.showAlert(replyActivity);
    });
    add(8.9, [this, cx] { state_.move({cx + 40, 82}, 0.5); });
    // Split into graphemes and not bytes, so that a letter such as ı is typed whole.
    const auto typed = rt::graphemes(tr ? "Olur, 8'de oradayım!" : "Sounds good, see you there!");
    // One step per grapheme, each holding its own copy because the list is gone when it fires. The
    // English reply has 27, so the last comes at 9.1 + 26 * 0.05 = 10.4 s, before the pointer sets
    // off at 10.7 s. A longer text must still end before the click at 11.2 s.
    for (size_t i = 0; i < typed.size(); ++i)
        add(9.1 + 0.05 * double(i), [this, c = typed[i]] { reply_->text = *reply_->text + c; });
    add(10.7, [this, cx] { state_.move({cx + 166, 80}, 0.4); });
    add(11.2, [this] {
        state_.click();
        reply_->state = notifications::ReplyModel::State::sending;
    });
    add(11.5, [this] { reply_->state = notifications::ReplyModel::State::sent; });
    add(12.3, [this, W, H] {
        hover(false);
        dismissAlert();
        state_.move({0.83 * W, 0.7 * H}, 0.6);
        captionOff();
    });
    add(13.0, [this, meeting] {
        model_.showAlert(meeting);
        caption("Toplantıya tek tıkla katıl", "Join your next meeting in one click");
    });
    add(14.0, [this, cx] { state_.move({cx + 160, 57}, 0.8); });
    add(14.8, [this] { hover(true); });
    add(15.1, [this] { state_.click(); });
    add(15.5, [this, W, H] {
        hover(false);
        dismissAlert();
        state_.move({0.83 * W, 0.7 * H}, 0.6);
        captionOff();
    });
    // This activity is built when the step fires and not in advance, so it reads the monitor that
    // bluetooth_ keeps alive.
    add(16.0, [this, pods] {
        model_.showAlert(devices::BluetoothIsland::activity(*bluetooth_, pods, true, std::nullopt,
                                                            kit_.services.uniformTypes,
                                                            kit_.services.workspace));
        caption("AirPods pili: sol, sağ ve kutu", "AirPods battery: left, right and case");
    });
    add(19.0, [this] {
        dismissAlert();
        captionOff();
    });
    add(19.4, [this, agentActivity] {
        agents::ClawdAnimation::music = agents::ClawdAnimation::Music{
            agents::ClawdAnimation::Groove::guitar, kit_.services.loop.wallNow()};
        model_.start(agentActivity);
        // Asks for the music to stay in front after the agent activity has started; the glow
        // watcher looks for this very id.
        model_.prefer("now-playing");
        caption("Claude Code çalışırken Clawd müziğe eşlik eder",
                "Clawd jams along while Claude Code works");
    });
    // The session, the island's request and the glow's attention change together, and the step at
    // 23.3 s takes all three back.
    add(21.6, [this, asking, request] {
        agents_->sessions = std::vector{asking};
        agents_->usage = std::nullopt;
        model_.request = request;
        glow_.attention = island::IslandGlow::Attention{
            island::IslandGlow::Attention::Kind::approval, kit_.services.loop.wallNow()};
        caption("Claude Code'a çentikten izin ver", "Approve Claude Code from the notch");
    });
    add(22.2, [this, cx] { state_.move({cx + 154, 88}, 0.8); });
    add(23.0, [this] { hover(true); });
    // The lambda is mutable because it completes its own copy of the session. The times are taken
    // at the click; taken in prepare, they would be more than 23 s old.
    add(23.3, [this, answered]() mutable {
        state_.click();
        const auto at = kit_.services.loop.wallNow();
        answered.reaction = agents::AgentMonitor::Reaction::answered;
        answered.reactionAt = at;
        answered.stateSince = at;
        agents_->sessions = std::vector{answered};
        agents_->usage = std::nullopt;
        hover(false);
        model_.request = std::nullopt;
        glow_.attention = std::nullopt;
    });
    add(23.6, [this, W, H] { state_.move({0.83 * W, 0.7 * H}, 0.6); });
    // The jam setting belongs to ClawdAnimation and not to the script, so it does not go away with
    // the activity and is cleared by hand.
    add(25.4, [this, id = agentActivity.id] {
        model_.end(id);
        agents::ClawdAnimation::music = std::nullopt;
        captionOff();
    });
    add(25.8, [this, timerActivity] {
        model_.start(timerActivity);
        // While the timer is primary the watcher keeps the glow off, but the beat timer goes on
        // feeding the meter until 52.7 s.
        model_.prefer(timerActivity.id);
        caption("Zamanlayıcı ve müzik bir arada", "A timer, with your music right beside it");
    });
    // The target is measured from the right edge. The move ends at 28.2 s, just before the click
    // that opens the menu.
    add(27.3, [this, W, inset = layout.batteryInset] { state_.move({W - inset, 16}, 0.9); });
    add(28.3, [this] {
        state_.click();
        state_.menuOpen = true;
        caption("En ayrıntılı pil menüsü", "The most detailed battery menu");
    });
    add(31.1, [this, cx, W, H] { state_.move({cx - 0.12 * W, 0.53 * H}, 0.6); });
    add(31.7, [this] {
        state_.click();
        state_.menuOpen = false;
        captionOff();
    });
    add(32.1, [this, cx] { state_.move({cx + 24, 16}, 0.6); });
    add(32.8, [this, home] {
        state_.click();
        model_.hub = home;
        caption("Gerisi tek tıkla: Tüm Özellikler", "Everything else, one click away");
    });
    add(35.6, [this, cx] { state_.move({cx + 118, 172}, 0.6); });
    add(36.4, [this] {
        state_.click();
        hubState_->page = hub::HubState::Page::quick;
        caption("Hızlı Ayarlar: Wi-Fi, Bluetooth ve fazlası",
                "Quick Settings: Wi-Fi, Bluetooth and more");
    });
    // The song and camera buttons sit where this hub's header draws them
    // (song on the right, camera on the left of the notch).
    add(38.5, [this, cx] { state_.move({cx + 115, 16}, 0.6); });
    add(39.2, [this] {
        state_.click();
        hubState_->page = hub::HubState::Page::song;
        caption("Bu şarkı ne? Shazam bulur", "What’s this song? Shazam finds it");
    });
    add(42.4, [this, cx] { state_.move({cx - 127, 16}, 0.6); });
    add(43.1, [this] {
        state_.click();
        hubState_->page = hub::HubState::Page::mirror;
        caption("Kamera düğmesi: kayda basmadan önce Ayna",
                "The camera button: a mirror before recording");
    });
    add(44.9, [this, cx] { state_.move({cx + 135, 43}, 0.5); });
    add(45.5, [this] {
        state_.click();
        hubState_->page = hub::HubState::Page::prompter;
        ui::withAnimation(ui::Animation::spring(0.4, 0.8), [this] { state_.bubble = true; });
        caption("Metnin ve kamera önizlemen hazır", "Your script, with a camera preview");
    });
    // The target lies 4 points further left in Turkish.
    add(47.1, [this, cx, tr] { state_.move({cx + (tr ? 146.0 : 150.0), 242}, 0.5); });
    add(47.7, [this, prompterHub, W, H] {
        state_.click();
        mirror_->start();
        prompter_->start();
        // The shared page goes back to home in the same step that replaces the hub with the
        // running prompter.
        hubState_->page = hub::HubState::Page::home;
        model_.hub = prompterHub;
        state_.move({0.83 * W, 0.7 * H}, 0.6);
        caption("Kameranın altında prompter, kayıtta görünmez",
                "A prompter under the camera, unseen in recordings");
    });
    add(52.3, [this] {
        model_.hub = std::nullopt;
        mirror_->stop();
        ui::withAnimation(ui::Animation::easeIn(0.25), [this] { state_.bubble = false; });
        captionOff();
    });
    // The activities end before the glow stops: an update already posted to the loop may still run
    // afterwards, and it judges by the model, where the music must be gone by then.
    add(52.7, [this, timerID = timerActivity.id, musicID = musicActivity.id] {
        state_.hideCursor();
        model_.end(timerID);
        model_.end(musicID);
        stopMusicGlow();
    });
    // Ends the application, so no step may be timed later than this one. The 2.3 s since the last
    // change leave the empty stage in view.
    add(55.0, [this] { terminate_(); });
}

}  // namespace demo
