/*
 * Builds the named states that the preview pictures are drawn from. Each state pairs a name with a
 * recipe, a function that receives a PreviewStateContext, makes sample models in its kit and
 * places the resulting activity in the island model as a running activity, an alert, a request,
 * the hub or the fallback. The add functions file recipes in a map under their names, and the
 * order array then decides which of them are listed and in what sequence. Building the list runs
 * no recipe; models, dates and activities come into being when a caller invokes one with a
 * context. Recipes therefore capture their parameters by value, and the models they make stay in
 * the kit because activities are built from references to them.
 */
#include "preview/PreviewStates.h"

#include <chrono>
#include <map>
#include <thread>

#include "agents/AgentCards.h"
#include "agents/AgentIsland.h"
#include "devices/BatteryIsland.h"
#include "devices/BluetoothIsland.h"
#include "devices/BluetoothMonitor.h"
#include "devices/BrightnessIsland.h"
#include "devices/BrightnessMonitor.h"
#include "devices/ChargingExpanded.h"
#include "devices/KeyboardIsland.h"
#include "devices/MicModeIsland.h"
#include "devices/MicModes.h"
#include "devices/MicrophoneUsers.h"
#include "platform/sim/SimMicrophoneModes.h"
#include "devices/KeyboardMonitor.h"
#include "devices/VolumeIsland.h"
#include "devices/VolumeMonitor.h"
#include "focus/CalendarIsland.h"
#include "focus/FocusIsland.h"
#include "island/SliderDragState.h"
#include "notifications/NotificationIsland.h"
#include "preview/PreviewSamples.h"
#include "rt/Uuid.h"
#include "app/L10n.h"
#include "app/Services.h"
#include "platform/FolderFileSearch.h"
#include "rt/LocaleFormat.h"
#include "tools/AppIndex.h"
#include "tools/SearchIsland.h"
#include "tools/SearchModel.h"
#include "tools/ShelfIsland.h"
#include "tools/ShortcutsIndex.h"
#include "tools/ShelfStore.h"
#include "tools/TimerController.h"
#include "tools/TimerIsland.h"
#include "watchers/PrivacyIsland.h"
#include "watchers/PrivacyMonitor.h"

namespace preview {

namespace {

using Ctx = PreviewStateContext;
using Configure = std::function<void(Ctx&)>;
using devices::BatteryIslandEvent;
using Panel = media::NowPlayingPanelState::Panel;
using LyricsState = media::LyricsStore::State;
using AgentState = agents::AgentMonitor::State;

// The island's springs come to rest this long after the state is set up;
// the picture is then taken at the wall-clock moment of the set-up.
constexpr double kPreviewStatesSettle = 2.0;

// Every island-state name, in the order the images are drawn.
const char* const kPreviewStateOrder[] = {
    "kapali", "kompakt", "baloncuk", "uyari", "genis", "ses-hoparlor", "ses-sessiz", "sarj-animasyonu",
    "sarj-animasyonu-yarim", "klavye-dili", "klavye-dili-genis", "klavye-isigi", "parlaklik",
    "parlaklik-kompakt", "ses-airpods", "zamanlayici-genis", "zamanlayici-bitti", "kronometre-genis", "panel",
    "panel-bos", "panel-pilde", "panel-pil-az", "arama", "arama-hesap", "arama-zamanlayici", "arama-ayar",
    "arama-cevir", "arama-kisayol", "arama-takvim", "panel-zamanlayici", "panel-hizli", "panel-prompter",
    "prompter", "prompter-ses", "panel-hizli-aydinlik", "panel-wifi", "panel-wifi-sifre", "panel-bluetooth",
    "panel-uyanik", "panel-odak", "panel-raf", "panel-raf-bos", "raf-birak", "panel-ses", "panel-asagi",
    "panel-veri", "ajan-calisiyor", "ajan-baloncuk-solda", "ajan-dans-hula", "ajan-dans-breakdance",
    "ajan-dans-pop", "ajan-dans-sallanma", "ajan-dans-meditasyon", "ajan-dans-sersem", "ajan-dans-dertli",
    "ajan-dans-metal", "ajan-dans-gitar", "ajan-dans-akustik", "ajan-dans-davul", "ajan-dans-yumruk",
    "ajan-dans-sef", "ajan-dans-halay", "ajan-dans-oryantal", "ajan-onay", "ajan-bitti", "ajan-soru", "ajan-yaz",
    "ajan-bitti-yanitla", "ajan-uyku", "ajan-liste", "ajan-kullanim", "bt-airpods", "bt-airpods-yari",
    "bt-airpods-kompakt", "bt-kulaklik", "bt-kulaklik-acilis", "bt-kulaklik-dalga", "bt-kulaklik-kompakt",
    "bt-baseus", "bildirim-mesaj", "bildirim-mail", "bildirim-cevapla", "bildirim-gorsel", "bildirim-gizli",
    "bt-baseus-kapali", "bt-baseus-kompakt", "bt-ayrildi", "gizlilik", "odak-acik", "odak-kapali",
    "odak-uzerine", "odak-kompakt", "takvim-uyari", "takvim-yer", "takvim-kompakt", "takvim-baloncuk",
    "takvim-basladi", "mikrofon-modu", "mikrofon-modu-yok", "gizlilik-nokta", "gizlilik-nokta-mikrofon",
    "gizlilik-uzerine", "muzik-kompakt", "muzik-isik-vurus", "muzik-isik-sakin", "dikkat-onay", "dikkat-pil",
    "dikkat-sarj", "muzik-sessiz", "muzik-baloncuk", "muzik-genis", "muzik-sozler", "muzik-sozler-yok",
    "muzik-kaynaklar", "muzik-ses", "muzik-ses-sessiz",
};

// Has the signature of a recipe, so it serves both as a state of its own and as the first or last
// step of other states that need a second activity beside the timer.
void startTimer(Ctx& c) { c.model.start(PreviewSamples::timerActivity(c.kit)); }

// The monitor is a parameter of its own, not taken from the context, so that a state can show a
// reading other than the shared battery's. Without a fill the activity receives a null pointer.
island::IslandActivity batteryActivity(Ctx& c, BatteryIslandEvent event, devices::BatteryMonitor& monitor,
                                       std::shared_ptr<devices::ChargeFill> fill = nullptr) {
    return devices::BatteryIsland::activity(event, monitor, c.kit.workspace, std::move(fill));
}

// Only builds the activity; the caller still has to start it. The island model is handed on
// because the sample music activity is made for a particular island.
island::IslandActivity music(Ctx& c, Panel panel, bool muted = false,
                             LyricsState lyrics = LyricsState::of(LyricsState::Kind::off)) {
    return PreviewSamples::musicActivity(c.kit, c.model, panel, muted, std::move(lyrics));
}

// Returns a recipe and touches no model yet. The arguments are captured by copy because the recipe
// runs long after this call has returned.
Configure volume(std::string name, devices::VolumeMonitor::DeviceKind kind, float level, bool muted) {
    return [=](Ctx& c) {
        auto& monitor = c.kit.make<devices::VolumeMonitor>(c.kit.loop, nullptr);
        // The level is passed even when muted is true, so a muted state keeps its 0.62 and differs
        // from the speaker state in the flag alone.
        monitor.override({name, kind, level, muted}, {});
        c.model.showAlert(devices::VolumeIsland::activity(monitor, c.kit.make<island::SliderDragState>(),
                                                          c.kit.workspace));
    };
}

// Pins the charge fill to the given level with ChargeFill::fixed, so that 0.47 and 0.2 give two
// different pictures of the same connected alert.
Configure chargeAnimation(double level) {
    return [=](Ctx& c) {
        c.model.showAlert(batteryActivity(c, BatteryIslandEvent::connected, c.battery,
                                          devices::ChargeFill::fixed(c.kit.loop, level)));
    };
}

// The activity is started as a running one, not shown as an alert, and hover then asks for its
// opened form. The id, name and label are free text here; nothing checks that they belong
// together.
Configure inputSource(std::string id, std::string name, std::string label, bool hover) {
    return [=](Ctx& c) {
        auto& monitor = c.kit.make<devices::KeyboardMonitor>(c.kit.loop, nullptr, nullptr);
        monitor.override(devices::InputSource{id, name, label, std::nullopt}, 0.4, false);
        c.model.start(devices::KeyboardIsland::inputActivity(monitor, c.kit.workspace));
        if (hover) c.model.isHovering = true;
    };
}

// One activity with two ways in: alert shows it through showAlert, otherwise it is started as a
// running activity. The slider's drag state is made in the kit beside the monitor, so both last as
// long as the activity needs them.
Configure brightness(double level, bool alert) {
    return [=](Ctx& c) {
        auto& monitor = c.kit.make<devices::BrightnessMonitor>(c.kit.loop, nullptr);
        monitor.brightness = level;
        auto a = devices::BrightnessIsland::activity(monitor, c.kit.make<island::SliderDragState>(), c.kit.workspace);
        if (alert)
            c.model.showAlert(std::move(a));
        else
            c.model.start(std::move(a));
    };
}

// Files the timer, battery, sound, keyboard and brightness states. The keys must match the order
// array letter for letter, as a key missing there never reaches the list.
void addBasics(std::map<std::string, Configure>& m) {
    using Kind = devices::VolumeMonitor::DeviceKind;
    // An empty recipe on purpose of the table: the island model stays exactly as the context
    // supplied it, with nothing started. The entry must still exist, since names without a recipe
    // are dropped from the list.
    m["kapali"] = [](Ctx&) {};
    m["kompakt"] = startTimer;
    m["baloncuk"] = [](Ctx& c) {
        startTimer(c);
        auto a = batteryActivity(c, BatteryIslandEvent::status, c.battery);
        // Two activities run at once in this state, and the priority ranks them. It has to be set
        // before the move below, after which the local activity is no longer usable.
        a.priority = -1;
        c.model.start(std::move(a));
    };
    // The timer is started first so that the alert appears over an island that already has a
    // running activity.
    m["uyari"] = [](Ctx& c) {
        startTimer(c);
        c.model.showAlert(batteryActivity(c, BatteryIslandEvent::connected, c.battery));
    };
    // One recipe filed under two names. Both entries hold their own copy, so an edit here changes
    // both pictures.
    m["genis"] = m["zamanlayici-genis"] = [](Ctx& c) {
        startTimer(c);
        c.model.isHovering = true;
    };
    // The device name is picked while the table is being built, which happens once, and the recipe
    // keeps that text for later runs.
    m["ses-hoparlor"] = volume(pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"), Kind::speakers, 0.62f, false);
    m["ses-sessiz"] = volume(pick("MacBook Pro Hoparlörleri", "MacBook Pro Speakers"), Kind::speakers, 0.62f, true);
    m["sarj-animasyonu"] = chargeAnimation(0.47);
    m["sarj-animasyonu-yarim"] = chargeAnimation(0.2);
    m["klavye-dili"] = [](Ctx& c) {
        // Builds the inner recipe and calls it at once with the context. This way the name and
        // label are picked each time the state is set up, not once with the table.
        inputSource("com.apple.keylayout.Turkish", pick("Türkçe Q", "U.S."), pick("TR", "EN"), false)(c);
    };
    m["klavye-dili-genis"] = inputSource("com.apple.keylayout.US", "ABD", "EN", true);
    m["klavye-isigi"] = [](Ctx& c) {
        auto& monitor = c.kit.make<devices::KeyboardMonitor>(c.kit.loop, nullptr, nullptr);
        // No input source is given, only the level 0.38, because this state is about the backlight
        // activity and not the keyboard language.
        monitor.override(std::nullopt, 0.38, false);
        c.model.showAlert(devices::KeyboardIsland::backlightActivity(
            monitor, c.kit.make<island::SliderDragState>(), c.kit.workspace));
    };
    m["parlaklik"] = brightness(0.62, true);
    m["parlaklik-kompakt"] = brightness(0.3, false);
    m["ses-airpods"] = volume("AirPods Pro", Kind::airpods, 0.35f, false);
    m["zamanlayici-bitti"] = [](Ctx& c) {
        auto& timers = c.kit.make<tools::TimerController>(c.kit.loop, c.kit.sounds);
        // 1500 seconds are 25 minutes, the same length as the sample countdown, so this picture
        // reads as the end of that timer.
        timers.override(tools::TimerController::TimerFinished{1500}, std::nullopt, {});
        c.model.showAlert(tools::TimerIsland::finishedActivity(timers));
    };
    m["kronometre-genis"] = [](Ctx& c) {
        auto& timers = c.kit.make<tools::TimerController>(c.kit.loop, c.kit.sounds);
        // The stopwatch is paused, so its 83.47 seconds (1:23.47) do not advance while the island
        // settles, and the picture shows the same figure whenever it is taken.
        timers.override(tools::TimerController::Idle{}, tools::TimerController::StopwatchPaused{83.47}, {41.2});
        c.model.start(tools::TimerIsland::stopwatchActivity(timers));
        c.model.isHovering = true;
    };
}

// Files the coding-agent states. Sessions waiting for an answer go into the model's request,
// finished ones are shown as alerts, and working ones or lists are started as running activities.
void addAgents(std::map<std::string, Configure>& m) {
    using Groove = agents::ClawdAnimation::Groove;
    m["ajan-calisiyor"] = [](Ctx& c) {
        c.model.start(agents::AgentIsland::activity(PreviewSamples::agents(c.kit, {AgentState::working}, std::nullopt)));
    };
    m["ajan-baloncuk-solda"] = [&m](Ctx& c) {
        c.model.start(agents::AgentIsland::activity(PreviewSamples::agents(c.kit, {AgentState::working}, std::nullopt)));
        c.model.start(music(c, Panel::player));
        // The agent and the music both run here. The string is the id of the music activity, the
        // same one the quiet music state uses, and a differing id would not name it.
        c.model.prefer("now-playing");
    };
    // The left side is the ending of the state's name after "ajan-dans-", the right side the
    // movement. The two are not always the same word: "pop" stands for Groove::dance and "sersem"
    // for Groove::dizzy, so check the pair before renaming either.
    const std::pair<const char*, Groove> dances[] = {
        {"hula", Groove::hula},       {"breakdance", Groove::breakdance}, {"pop", Groove::dance},
        {"sallanma", Groove::sway},   {"meditasyon", Groove::meditate},   {"sersem", Groove::dizzy},
        {"dertli", Groove::dertli},   {"metal", Groove::headbang},        {"gitar", Groove::guitar},
        {"akustik", Groove::acoustic}, {"davul", Groove::drums},          {"yumruk", Groove::pump},
        {"sef", Groove::conduct},     {"halay", Groove::halay},           {"oryantal", Groove::belly},
    };
    // Each recipe copies its groove, because the array and the loop variables are gone by the time
    // it runs. The name is needed only here, to form the key.
    for (auto [name, groove] : dances)
        m[std::string("ajan-dans-") + name] = [groove](Ctx& c) { PreviewSamples::dance(c.kit, groove, c.model); };
    m["ajan-onay"] = [](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::approval}, std::nullopt);
        // front() needs at least one session. One state was requested above and the sample builder
        // makes one session per state, so the list holds exactly that one.
        c.model.request = agents::AgentIsland::requestActivity(monitor.sessions->front(), monitor);
    };
    m["ajan-bitti"] = [](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::done}, std::nullopt);
        c.model.showAlert(agents::AgentIsland::alertActivity(monitor.sessions->front(), monitor));
    };
    m["ajan-soru"] = [](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::approval}, std::nullopt);
        // Works on a copy of the sample session, which is changed below and then written back.
        auto session = monitor.sessions->front();
        agents::AgentMonitor::Question q;
        q.text = pick("Hangi veritabanını kullanalım?", "Which database should we use?");
        q.header = pick("Veritabanı", "Database");
        q.options = {{"SQLite", pick("Yerel, kurulum yok", "Local, no setup")},
                     {"PostgreSQL", pick("Sunucu", "Server")},
                     {pick("Sen seç", "You decide"), ""}};
        // Replaces the sample approval with a question. The request gets a fresh id, and the
        // question is wrapped in a list, here with a single entry offering three choices.
        session.request = agents::AgentMonitor::Request{rt::newUUID(), "AskUserQuestion", "", {q}, ""};
        // Puts the changed copy back as the monitor's whole list, so that the monitor and the
        // activity built from the same copy agree about the open request.
        monitor.sessions = std::vector<agents::AgentMonitor::Session>{session};
        monitor.usage = std::nullopt;
        c.model.request = agents::AgentIsland::requestActivity(session, monitor);
    };
    m["ajan-yaz"] = [](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::done}, std::nullopt);
        // The prompt is held by a shared pointer and not by the kit, so it is passed on by pointer
        // and needs no keep call. Its text is filled in beforehand to show a reply half way
        // through being written.
        auto prompt = std::make_shared<agents::AgentPromptModel>();
        prompt->text = pick("Şimdi README'yi de güncelle", "Now update the README too");
        c.model.request = agents::AgentIsland::promptActivity(monitor.sessions->front(), prompt);
    };
    m["ajan-bitti-yanitla"] = [](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::done}, std::nullopt);
        auto session = monitor.sessions->front();
        // These changes stay in the local copy, which is what the activity is built from; the
        // session in the monitor keeps its sample text. The message holds two lines, separated by
        // the line break in the string.
        session.canFollowUp = true;
        session.message = pick("Pano varsayılan açık, gizlilik metni güncellendi.\n28 test geçti, iki commit atıldı.",
                               "Clipboard is on by default, privacy text updated.\n28 tests pass, two commits made.");
        // Compared with the plain finished state, this one passes a third argument, a callback. It
        // does nothing, as no reply is ever sent from a picture.
        c.model.showAlert(
            agents::AgentIsland::alertActivity(session, monitor, [](const agents::AgentMonitor::Session&) {}));
    };
    // Returns a recipe for a hovered list of sessions, one for each state given, with optional
    // usage figures. The header of the sample builder allows at most three states.
    auto listed = [](std::vector<AgentState> states, std::optional<agents::AgentMonitor::Usage> usage = {}) {
        return [states, usage](Ctx& c) {
            // The captured usage is const inside the recipe, so the reset times are written to a
            // copy. Each run thus starts from the same figures and gets times of its own.
            auto u = usage;
            if (u) {
                const auto now = c.kit.loop.wallNow();
                // Resets are counted from the kit loop's clock at set-up: 9000 seconds are 2 hours
                // 30 minutes, and 259200 seconds are 3 days. Both windows are dereferenced without
                // a check, so a usage passed to this helper must have both set.
                u->fiveHour->resetsAt = now + rt::seconds(9000);
                u->sevenDay->resetsAt = now + rt::seconds(259200);
            }
            c.model.start(agents::AgentIsland::activity(PreviewSamples::agents(c.kit, states, u)));
            c.model.isHovering = true;
        };
    };
    m["ajan-uyku"] = listed({AgentState::working, AgentState::done});
    m["ajan-liste"] = listed({AgentState::approval, AgentState::working, AgentState::done});
    // The reset times stay empty here because the table is built well before a recipe runs; the
    // helper above fills them in from the clock of that moment.
    agents::AgentMonitor::Usage usage;
    usage.fiveHour = agents::AgentMonitor::Usage::Window{23, std::nullopt};
    usage.sevenDay = agents::AgentMonitor::Usage::Window{74, std::nullopt};
    m["ajan-kullanim"] = listed({AgentState::working, AgentState::done}, usage);
}

// Tells a Bluetooth recipe whether to hand its activity to showAlert or to start.
enum class PreviewShow { alert, start };

// Files the Bluetooth states. They share one recipe maker and differ in the sample device and a
// few flags, so a new device needs a value and one line.
void addBluetooth(std::map<std::string, Configure>& m) {
    using Kind = devices::BluetoothMonitor::Kind;
    using Device = devices::BluetoothMonitor::Device;
    // listed and connected are separate: the first decides whether the device stands in the
    // monitor's list, the second is told to the activity. The disconnected samples pass false for
    // both, and the activity then gets the device from its argument alone.
    auto bt = [](Device device, bool listed, bool connected, bool caseOpen, PreviewShow show, bool localName = false) {
        return [=](Ctx& c) {
            // The captured device is const, hence the copy. With localName the name is picked when
            // the recipe runs, so it follows the language of that moment.
            auto d = device;
            if (localName) d.name = pick("Kulaklığım", "My AirPods");
            auto& monitor = c.kit.make<devices::BluetoothMonitor>(c.kit.loop, nullptr, nullptr);
            if (listed) monitor.connected = std::vector<Device>{d};
            auto a = devices::BluetoothIsland::activity(monitor, d, connected, caseOpen, c.kit.types, c.kit.workspace);
            if (show == PreviewShow::alert)
                c.model.showAlert(std::move(a));
            else
                c.model.start(std::move(a));
        };
    };
    // The samples fill a battery in one of two ways: the earbuds leave the first value empty and
    // give the other three (84, 79, 46), while the headphones give the first value alone. The
    // mouse gives none.
    const devices::BluetoothMonitor::Battery buds{std::nullopt, 84, 79, 46};
    // Serves as the base for the two variants below and has an empty name. A state using it
    // directly must pass localName as true, or the device appears without a name.
    const Device airpods{"a", "", Kind::airpods, buds, 8212, 76};
    Device airpods4 = airpods;
    airpods4.name = "AirPods 4";
    airpods4.productID = 8217;
    // Copied from the base and not from the variant above, so it keeps the base's product number
    // 8212 and changes only the name.
    Device airpodsPro = airpods;
    airpodsPro.name = "AirPods Pro";
    // This device and the two after it share the id "b". They never meet in one list, because each
    // recipe makes its own monitor and lists a single device.
    const Device sony{"b", "WH-1000XM5", Kind::headphones, {15, {}, {}, {}}, {}, {}};
    const Device max{"b", "AirPods Max", Kind::headphones, {72, {}, {}, {}}, 8202, 76};
    const Device baseus{"b", "Baseus Bass BP1 Pro", Kind::headphones, {100, {}, {}, {}}, {}, {}};
    const Device mouse{"c", "Rapoo BT Mouse", Kind::mouse, {}, {}, {}};
    m["bt-airpods"] = bt(airpods, true, true, true, PreviewShow::alert, true);
    m["bt-airpods-yari"] = bt(airpods4, true, true, false, PreviewShow::alert);
    m["bt-airpods-kompakt"] = bt(airpodsPro, true, true, true, PreviewShow::start);
    m["bt-kulaklik"] = bt(sony, true, true, true, PreviewShow::alert);
    // Differs from the state above in one flag only, caseOpen, so the two pictures show what that
    // flag changes.
    m["bt-kulaklik-acilis"] = bt(sony, true, true, false, PreviewShow::alert);
    m["bt-kulaklik-dalga"] = bt(max, true, true, true, PreviewShow::alert);
    m["bt-kulaklik-kompakt"] = bt(sony, true, true, true, PreviewShow::start);
    m["bt-baseus"] = bt(baseus, true, true, true, PreviewShow::alert);
    // The device has gone: it is absent from the monitor's list and the activity is told it is not
    // connected, although the sample still carries its charge of 100.
    m["bt-baseus-kapali"] = bt(baseus, false, false, false, PreviewShow::alert);
    m["bt-baseus-kompakt"] = bt(baseus, true, true, true, PreviewShow::start);
    m["bt-ayrildi"] = bt(mouse, false, false, false, PreviewShow::alert);
}

// Files the notification states from a table, one row per picture. To add one, add a row and put
// its name in the order array.
void addNotifications(std::map<std::string, Configure>& m) {
    using Item = notifications::NotificationMonitor::Item;
    // Subtitle and body are stored in both languages because the choice is made when the recipe
    // runs. The title is a sender or a brand-like name and has one form for both.
    struct Sample {
        const char* name;
        int64_t id;
        const char* app;
        std::string title, subtitleTr, subtitleEn, bodyTr, bodyEn;
        // Age in seconds, subtracted from the clock at set-up: 0 means it has just arrived, 120
        // dates it two minutes back.
        double ago;
        std::optional<std::string> image;
        bool showContent, reply;
    };
    const Sample samples[] = {
        {"bildirim-mesaj", 1, "com.apple.MobileSMS", "Sam", "", "", "Akşam 8'de buluşalım mı? Yeri sen seç 🙂",
         "Dinner at 8? You pick the place 🙂", 0, {}, true, false},
        {"bildirim-mail", 2, "com.apple.mail", "Lumen Field", "Yeni albüm ön siparişte", "New album now on pre-order",
         "Neon Tide'ın yeni albümü 14 Kasım'da çıkıyor. Ön sipariş verenlere imzalı plak hediye.",
         "Neon Tide's new album is out on 14 November. Pre-order now and get a signed vinyl.", 120, {}, true, false},
        {"bildirim-cevapla", 4, "com.apple.MobileSMS", "Sam", "", "", "Yarın sabah toplantı 10'da, unutma!",
         "Meeting at 10 tomorrow, don't forget!", 0, {}, true, true},
        {"bildirim-gorsel", 5, "com.apple.MobileSMS", "Sam", "", "", "📷 Fotoğraf", "📷 Photo", 0,
         "/System/Library/Desktop Pictures/.thumbnails/Big Sur Coastline.heic", true, true},
        {"bildirim-gizli", 3, "com.apple.MobileSMS", "Sam", "", "", "…", "…", 0, {}, false, false},
    };
    for (const Sample& s : samples) {
        // The capture copies the whole row even though the loop variable is a reference. That
        // matters because the table is local to this function and is gone when the recipe runs.
        m[s.name] = [s](Ctx& c) {
            Item item;
            item.id = s.id;
            item.bundleID = s.app;
            item.title = s.title;
            item.subtitle = pick(s.subtitleTr, s.subtitleEn);
            item.body = pick(s.bodyTr, s.bodyEn);
            item.date = c.kit.loop.wallNow() - rt::seconds(s.ago);
            // The path names a picture that exists on macOS only; where it is missing, the helper
            // returns a generated picture instead, so the state has an image on other systems too.
            if (s.image) item.imagePath = PreviewSamples::desktopPicture(*s.image);
            // Stays an empty function unless the row asks for a reply. The activity therefore
            // receives either nothing to call or a callback that does nothing.
            std::function<void()> reply;
            if (s.reply) reply = [] {};
            c.model.showAlert(notifications::NotificationIsland::activity({c.kit.loop, c.kit.workspace}, item,
                                                                          s.showContent, reply));
        };
    }
}

// Files the states for camera and microphone use, and those for the microphone mode panel.
void addPrivacy(std::map<std::string, Configure>& m) {
    // The microphone is in use in every one of these states; the camera and the app using the
    // microphone are added on request. Hover counts only when alert is false, because the alert
    // branch returns first.
    auto privacy = [](bool camera, bool withApp, bool alert, bool hover) {
        return [=](Ctx& c) {
            auto& monitor = c.kit.make<watchers::PrivacyMonitor>(
                c.kit.loop, watchers::PrivacyMonitor::Platform{c.kit.cameras, c.kit.audio, c.kit.workspace,
                                                               c.kit.system, std::nullopt, {}});
            watchers::PrivacyMonitor::State state;
            if (camera) state.cameraName = "FaceTime HD Kamera";
            state.microphoneName = "MacBook Pro Mikrofonu";
            if (withApp)
                state.microphoneApps = {{"com.apple.FaceTime", "FaceTime",
                                         c.kit.workspace.iconForFile("/System/Applications/FaceTime.app")}};
            // The state is assembled locally and assigned in one step, before the activity is
            // built, so the activity never sees a half-filled one.
            monitor.state = state;
            auto a = watchers::PrivacyIsland::activity(monitor, alert, c.kit.workspace);
            if (alert) {
                c.model.showAlert(std::move(a));
                return;
            }
            c.model.start(std::move(a));
            // The string is the id of the activity started on the line above. Quiet is set for
            // each non-alert state here, the hovered one included.
            c.model.setQuiet("privacy", true);
            if (hover) c.model.isHovering = true;
        };
    };
    m["gizlilik"] = privacy(true, true, true, false);
    m["gizlilik-nokta"] = privacy(true, false, false, false);
    m["gizlilik-nokta-mikrofon"] = privacy(false, false, false, false);
    m["gizlilik-uzerine"] = privacy(true, true, false, true);

    using devices::MicModes;
    // The app's id is used twice, for the app reported as using the microphone and for the panel's
    // bundle id. Taking it as one parameter keeps the two equal.
    auto micMode = [](std::string id, std::string name, std::string app, MicModes::Status status) {
        return [=](Ctx& c) {
            auto& users = c.kit.make<devices::MicrophoneUseStore>();
            users.report({"MacBook Pro Mikrofonu", {{id, name, c.kit.workspace.iconForFile(app)}}});
            auto& modes = c.kit.make<platform::SimMicrophoneModes>();
            auto& panel = c.kit.make<devices::MicModePanelState>(c.kit.loop, modes);
            // The panel is filled by hand: it is frozen first, then given the app and the status
            // that the picture should show. The simulated modes object is there because the
            // panel's constructor requires one.
            panel.frozen = true;
            panel.bundleID = id;
            panel.status = status;
            c.model.hub = devices::MicModeIsland::activity(users, panel, [] {});
        };
    };
    // The status gives the current mode first, then the modes on offer. The current one, voice
    // isolation, is also among the three listed.
    m["mikrofon-modu"] = micMode("net.whatsapp.WhatsApp", "WhatsApp", "/Applications/WhatsApp.app",
                                 {MicModes::Mode::voiceIsolation,
                                  {MicModes::Mode::standard, MicModes::Mode::wideSpectrum,
                                   MicModes::Mode::voiceIsolation},
                                  true});
    // The counterpart without a choice: the list of modes is empty and the flag is false, with
    // standard as the current mode.
    m["mikrofon-modu-yok"] = micMode("com.apple.QuickTimePlayerX", "QuickTime Player",
                                     "/System/Applications/QuickTime Player.app",
                                     {MicModes::Mode::standard, {}, false});
}

// Files the Focus and calendar states. The Focus samples name their mode in full here, while
// calendar events come from the shared sample builder.
void addFocusAndCalendar(std::map<std::string, Configure>& m) {
    using Mode = focus::FocusMonitor::Mode;
    m["odak-acik"] = [](Ctx& c) {
        const Mode mode{"com.apple.focus.work", pick("İş", "Work"), "briefcase.fill", ui::Color::teal, {}};
        c.model.showAlert(focus::FocusIsland::activity(mode, true, c.kit.workspace));
    };
    m["odak-kapali"] = [](Ctx& c) {
        const Mode mode{"com.apple.sleep.sleep-mode", "Uyku", "bed.double.fill", ui::Color::teal, {}};
        // The second argument is false, which makes this the switched-off version of the alert
        // above.
        c.model.showAlert(focus::FocusIsland::activity(mode, false, c.kit.workspace));
    };
    m["odak-uzerine"] = [](Ctx& c) {
        const Mode mode{"com.apple.donotdisturb.mode.default", pick("Rahatsız Etme", "Do Not Disturb"), "moon.fill",
                        ui::Color::indigo, {}};
        // The activity becomes the model's fallback and nothing is started, so it can appear only
        // because no other activity is running. Hovering is set next to open it.
        c.model.fallback = focus::FocusIsland::hoverActivity(mode, c.battery, c.kit.workspace, [] {});
        c.model.isHovering = true;
    };
    m["odak-kompakt"] = [](Ctx& c) {
        const Mode mode{"com.apple.donotdisturb.mode.default", pick("Rahatsız Etmeyin", "Do Not Disturb"),
                        "moon.fill", ui::Color::indigo, {}};
        c.model.start(focus::FocusIsland::activity(mode, true, c.kit.workspace));
    };
    // The first number is the seconds until the event starts, negative once it has begun. meeting
    // picks the event with a link over the one with a place. withMusic has no effect on alerts, as
    // that branch returns before the music is started.
    auto calendar = [](double in, bool meeting, bool alert, bool dismiss, bool withMusic) {
        return [=](Ctx& c) {
            std::function<void()> onDismiss;
            if (dismiss) onDismiss = [] {};
            auto a = focus::CalendarIsland::activity(PreviewSamples::event(c.kit, in, meeting), alert, 300, onDismiss,
                                                     c.kit.workspace);
            if (alert) {
                c.model.showAlert(std::move(a));
                return;
            }
            c.model.start(std::move(a));
            if (withMusic) c.model.start(music(c, Panel::player));
        };
    };
    // Starts in 300 seconds, that is 5 minutes; the next two start in 10 and 4 minutes. Of the
    // calendar states, this is the one given a dismiss callback.
    m["takvim-uyari"] = calendar(300, true, true, true, false);
    m["takvim-yer"] = calendar(600, false, true, false, false);
    m["takvim-kompakt"] = calendar(240, true, false, false, false);
    m["takvim-baloncuk"] = calendar(240, true, false, false, true);
    // The event began 30 seconds ago. As it lasts 45 minutes, it is still running, with 2670 of
    // its 2700 seconds left.
    m["takvim-basladi"] = calendar(-30, true, true, false, false);
}

void addMusicAndGlow(std::map<std::string, Configure>& m) {
    // Starts the music and then runs a second step on the same context. That step is called
    // without a check, so it must not be empty: a state with nothing to add passes a function that
    // does nothing.
    auto play = [](Panel panel, bool muted, std::function<void(Ctx&)> then, LyricsState lyrics = LyricsState::of(
                                                                               LyricsState::Kind::off)) {
        return [=](Ctx& c) {
            c.model.start(music(c, panel, muted, lyrics));
            then(c);
        };
    };
    auto hover = [](Ctx& c) { c.model.isHovering = true; };
    m["muzik-kompakt"] = play(Panel::player, false, [](Ctx&) {});
    // The glow is placed in the context and not in the island model. The first number is the held
    // level, the second the bass: 0.75 and 0.9 for the beat, 0.3 and 0.15 for the calm picture.
    m["muzik-isik-vurus"] = play(Panel::player, false, [](Ctx& c) { c.glow = PreviewSamples::glow(0.75, 0.9); });
    m["muzik-isik-sakin"] = play(Panel::player, false, [](Ctx& c) { c.glow = PreviewSamples::glow(0.3, 0.15); });
    m["muzik-sessiz"] = play(Panel::player, false, [](Ctx& c) { c.model.setQuiet("now-playing", true); });
    // The timer joins as the second step, so here it starts after the music, whereas the battery
    // bubble state starts it first.
    m["muzik-baloncuk"] = play(Panel::player, false, startTimer);
    m["muzik-genis"] = play(Panel::player, false, hover);
    m["muzik-sozler"] = [hover](Ctx& c) {
        // The sample track stands at 74 seconds, and the lines begin at 60 and 72. The second line
        // is therefore the current one, two seconds in, with the first already past. If the track
        // position changes, these times must follow. The lines are picked inside the recipe, hence
        // no use of the helper above.
        c.model.start(music(c, Panel::player, false,
                            LyricsState::synced({{60, pick("Örnek söz satırı burada görünür",
                                                           "A sample lyric line shows up here")},
                                                 {72, pick("Şarkıyla birlikte satır satır akar",
                                                           "Line by line, right on the beat")}})));
        hover(c);
    };
    m["muzik-sozler-yok"] = play(Panel::player, false, hover, LyricsState::of(LyricsState::Kind::missing));
    m["muzik-kaynaklar"] = play(Panel::sources, false, hover);
    m["muzik-ses"] = play(Panel::audio, false, hover);
    m["muzik-ses-sessiz"] = play(Panel::audio, true, hover);

    using Kind = island::IslandGlow::Attention::Kind;
    // Replaces the context's glow with a new one whose attention began some seconds before the
    // set-up. The picture is taken at the moment of the set-up, so this age decides which instant
    // of the effect it shows: 0.65 means 0.65 seconds in.
    auto attention = [](Ctx& c, Kind kind, double ago) {
        c.glow = std::make_shared<island::IslandGlow>();
        c.glow->attention =
            island::IslandGlow::Attention{kind, c.kit.loop.wallNow() - rt::seconds(ago)};
    };
    m["dikkat-onay"] = [attention](Ctx& c) {
        auto& monitor = PreviewSamples::agents(c.kit, {AgentState::approval}, std::nullopt);
        c.model.request = agents::AgentIsland::requestActivity(monitor.sessions->front(), monitor);
        attention(c, Kind::approval, 0.65);
    };
    m["dikkat-pil"] = [attention](Ctx& c) {
        auto& monitor = c.kit.make<devices::BatteryMonitor>(c.kit.loop, nullptr);
        // Starts from a full reading of the kit's power source and then overwrites the fields this
        // state depends on, so the picture shows 8 percent and 21 minutes left whatever the
        // reading said. A separate monitor keeps the shared battery as it was.
        auto s = devices::BatteryReader::read(c.kit.power);
        s.hasBattery = true;
        s.percent = 8;
        s.isCharging = false;
        s.onAC = false;
        s.minutesToEmpty = 21;
        s.lowPowerMode = false;
        monitor.snapshot = s;
        auto a = batteryActivity(c, BatteryIslandEvent::status, monitor);
        a.priority = -1;
        c.model.start(std::move(a));
        attention(c, Kind::lowBattery, 1.3);
    };
    m["dikkat-sarj"] = [attention](Ctx& c) {
        // Uses the same fixed fill, 0.47, as the charging animation state, so the two pictures
        // differ by the glow.
        c.model.showAlert(batteryActivity(c, BatteryIslandEvent::connected, c.battery,
                                          devices::ChargeFill::fixed(c.kit.loop, 0.47)));
        attention(c, Kind::charging, 0.5);
    };
}

// Files the hub's pages, the running teleprompter, the hub's lower sections and the shelf's drop
// target. They are placed in the model's hub and need no start call.
void addHub(std::map<std::string, Configure>& m) {
    using Page = hub::HubState::Page;
    const std::vector<std::string> files = PreviewSamples::shelfFiles();
    // Fills the options with the page and the sample files, then lets the optional change run
    // last, so it can override either. An empty change is allowed and skipped.
    auto panel = [files](Page page, std::function<void(PreviewSamples::HubOptions&)> change = {}) {
        return [=](Ctx& c) {
            PreviewSamples::HubOptions o;
            o.page = page;
            o.shelfFiles = files;
            if (change) change(o);
            c.model.hub = PreviewSamples::hub(c.kit, c.battery, o);
        };
    };
    auto onBattery = [](int percent) {
        return [percent](Ctx& c) {
            auto& monitor = c.kit.make<devices::BatteryMonitor>(c.kit.loop, nullptr);
            // Copies the first battery column, the one on battery, and alters only its percentage,
            // so 37 and 12 share the rest of the reading. The list of columns must not be empty.
            auto s = c.columns.front();
            s.percent = percent;
            monitor.snapshot = s;
            PreviewSamples::HubOptions o;
            o.shelfFiles = PreviewSamples::shelfFiles();
            c.model.hub = PreviewSamples::hub(c.kit, monitor, o);
        };
    };
    m["panel"] = panel(Page::home);
    m["panel-bos"] = panel(Page::home, [](auto& o) { o.playing = false; });
    m["panel-pilde"] = onBattery(37);
    m["panel-pil-az"] = onBattery(12);
    m["panel-zamanlayici"] = panel(Page::timer);
    m["panel-hizli"] = panel(Page::quick);
    m["panel-hizli-aydinlik"] = panel(Page::quick, [](auto& o) { o.backlightBlocked = true; });
    m["panel-wifi"] = panel(Page::wifi);
    // Naming a network here makes the quick settings ask for its password; without a name the page
    // shows the plain list.
    m["panel-wifi-sifre"] = panel(Page::wifi, [](auto& o) { o.asking = "Kafe 5G"; });
    m["panel-bluetooth"] = panel(Page::bluetooth);
    m["panel-uyanik"] = panel(Page::awake);
    m["panel-odak"] = panel(Page::focus);
    m["panel-raf"] = panel(Page::shelf);
    // Works because the change runs after the sample files have been set; the shelf is then empty
    // by the time the hub is built.
    m["panel-raf-bos"] = panel(Page::shelf, [](auto& o) { o.shelfFiles.clear(); });
    m["panel-ses"] = panel(Page::audio);
    m["panel-prompter"] = panel(Page::prompter);
    // The teleprompter running in the island's place of the hub.
    auto running = [](bool listening) {
        // The prompter is started before the activity is built from it. The listening variant also
        // sets hovering, so that picture differs from the first in both respects.
        return [listening](Ctx& c) {
            auto& prompter = PreviewSamples::prompter(c.kit);
            prompter.start();
            if (listening) {
                prompter.listening = true;
                prompter.hovering = true;
            }
            c.model.hub = PreviewSamples::prompterActivity(c.kit, prompter, PreviewSamples::mirror(c.kit));
        };
    };
    m["prompter"] = running(false);
    m["prompter-ses"] = running(true);
    m["panel-asagi"] = [](Ctx& c) { c.model.hub = PreviewSamples::lowerSections(c.kit); };
    m["panel-veri"] = [](Ctx& c) { c.model.hub = PreviewSamples::networkSection(c.kit); };
    m["raf-birak"] = [](Ctx& c) {
        auto& store = c.kit.make<tools::ShelfStore>(c.kit.defaults.standard(), c.kit.workspace, c.kit.sharing);
        // Empties the shelf, and the drop state below is marked as targeted, which gives the
        // picture of files held over an empty shelf. The callback for dropped files does nothing.
        store.override({});
        auto& drop = c.kit.make<tools::ShelfDropState>();
        drop.isTargeted = true;
        c.model.hub = tools::ShelfIsland::dropActivity(store, drop, [](std::vector<std::string>) {});
    };
}

// The search panel over sample indexes: three sample shortcuts that no
// listing replaces (no shortcut tool is run) and no file found (the file
// search looks into an empty folder).
void addSearch(std::map<std::string, Configure>& m) {
    // Makes a complete search model for one query, in Turkish and English. Only the first state
    // asks for the command; the others leave the app index unloaded and the command list empty, so
    // their results come from the query and the remaining sources.
    auto search = [](std::string tr, std::string en, bool withCommand) {
        return [=](Ctx& c) {
            auto& k = c.kit;
            // The home and temporary folders come from the application's services, so these must
            // be set up before any search recipe runs.
            const auto home = app::services().folders->home();
            auto& apps = k.make<tools::AppIndex>(k.loop, tools::AppIndex::defaultRoots(home));
            auto& shortcuts = k.make<tools::ShortcutsIndex>(
                k.loop, app::services().folders->temporary() / "velka-preview-no-shortcuts");
            shortcuts.showSample(app::L10n::isEnglish()
                                     ? std::vector<std::string>{"Start Work Mode", "Morning Routine", "Resize Images"}
                                     : std::vector<std::string>{"Çalışma Modunu Başlat", "Sabah Rutini",
                                                                "Görselleri Küçült"});
            auto& files = k.make<platform::FolderFileSearch>(
                k.loop, app::services().folders->temporary() / "velka-preview-no-files");
            std::vector<tools::SearchCommand> commands;
            if (withCommand) {
                // The index loads on a worker: the real clock bounds the wait.
                bool done = false;
                apps.load([&done] { done = true; });
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!done && std::chrono::steady_clock::now() < until) {
                    k.loop.runPending();
                    if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // The stopwatch command has a visible title in the current language and an extra
                // search word. Its action is empty, so choosing it would do nothing.
                commands.push_back({"velka.stopwatch", app::L("Kronometreyi başlat"), {"kronometre"}, "stopwatch",
                                    ui::Color::orange, [] {}});
            }
            auto model = tools::SearchModel::create(
                {k.loop, apps, shortcuts, files, k.workspace, k.pasteboard, k.defaults.standard(),
                 tools::EventCalendar{rt::systemTimeZone(), app::L10n::locale()}, app::L10n::locale()},
                std::move(commands));
            // The activity is built from a reference to the model, while the local pointer ends
            // with this function. Handing the model to the kit is what keeps it alive until the
            // picture is taken.
            k.keep(model);
            // The query is set before the activity is made, and the language is chosen here at run
            // time, matching the sample shortcuts above.
            model->setQuery(pick(tr, en));
            c.model.hub = tools::SearchIsland::activity(*model, k.workspace);
        };
    };
    m["arama"] = search("sa", "sa", true);
    // A sum written the same way in both languages: 84 plus 3, so the expected answer is 87.
    m["arama-hesap"] = search("12*7+3", "12*7+3", false);
    m["arama-zamanlayici"] = search("5 dk", "5 min", false);
    m["arama-ayar"] = search("ses", "sound", false);
    m["arama-cevir"] = search("10 km kaç mil", "10 km in miles", false);
    // Each query matches a sample shortcut in its own language: "work mode" is part of "Start Work
    // Mode", and the Turkish word begins the first Turkish title. Change the samples and the
    // queries together.
    m["arama-kisayol"] = search("çalışma", "work mode", false);
    // The day is relative, so the date in this picture moves with the clock, unlike the fixed
    // results of the sum and the conversion.
    m["arama-takvim"] = search("yarın 15:00 diş hekimi", "dentist tomorrow 3pm", false);
}

}  // namespace

double previewStatesSettleSeconds() { return kPreviewStatesSettle; }

// The list is built on the first call and kept for the life of the program, so the returned
// reference stays valid and later calls cost nothing. The keys do not overlap between the add
// functions, which is why the order of these calls does not matter.
const std::vector<PreviewState>& previewIslandStates() {
    static const std::vector<PreviewState> states = [] {
        std::map<std::string, Configure> m;
        addBasics(m);
        addHub(m);
        addSearch(m);
        addAgents(m);
        addBluetooth(m);
        addNotifications(m);
        addPrivacy(m);
        addFocusAndCalendar(m);
        addMusicAndGlow(m);
        std::vector<PreviewState> list;
        // The array decides the sequence, since the map itself is sorted by name. A name without a
        // recipe is skipped silently, and a recipe whose name is not in the array is left out, so
        // adding a state takes an entry in both places.
        for (const char* name : kPreviewStateOrder)
            if (auto it = m.find(name); it != m.end()) list.push_back({name, it->second});
        return list;
    }();
    return states;
}

// A separate, short list for the floating form, kept in the order written. Its "kompakt" is the
// same timer recipe as the island state of that name, but the two lists are independent, so the
// shared name causes no clash.
const std::vector<PreviewState>& previewFloatingStates() {
    static const std::vector<PreviewState> states{
        {"kompakt", startTimer},
        {"acik",
         [](Ctx& c) {
             startTimer(c);
             c.model.isHovering = true;
         }},
    };
    return states;
}

}  // namespace preview
