/*
 * Reads the active Focus and the list of modes from two JSON files of the macOS Do Not Disturb
 * database, or follows a desktop switch when the monitor was built with one. On the file path a
 * timer and a folder watcher call read(), which parses on a worker queue and posts the result back
 * to the main loop; there apply() compares it with the published values and sends the events. The
 * switch path skips the files and feeds the same apply(). The static readers use no monitor state,
 * only constant tables and one atomic log flag, which is why a worker can run them.
 */
#include "focus/FocusMonitor.h"

#include <algorithm>
#include <map>

#include "app/FocusOutline.h"
#include "app/L10n.h"
#include "app/Log.h"
#include "app/Services.h"
#include "rt/Json.h"
#include "rt/SerialQueue.h"
#include "rt/Text.h"
#include "ui/drawing/Symbols.h"

namespace focus {

namespace {

using nlohmann::json;

// The timer keeps running beside the folder watcher. It also notices that access has been granted,
// because the watcher is only made after a successful read.
constexpr double kPollSeconds = 5;

struct BuiltIn {
    const char* turkish;
    const char* english;
    const char* symbol;
    ui::Color color;
};

// Built on the first call and never changed afterwards. C++ makes that first call thread-safe,
// which matters because mode() runs both on the main thread and on workers.
const std::map<std::string, BuiltIn>& builtIn() {
    static const std::map<std::string, BuiltIn> table = {
        {"com.apple.donotdisturb.mode.default",
         {"Rahatsız Etme", "Do Not Disturb", "moon.fill", ui::Color::indigo}},
        {"com.apple.sleep.sleep-mode", {"Uyku", "Sleep", "bed.double.fill", ui::Color::teal}},
        {"com.apple.focus.work", {"İş", "Work", "briefcase.fill", ui::Color::teal}},
        {"com.apple.focus.personal", {"Kişisel", "Personal", "person.fill", ui::Color::purple}},
        {"com.apple.donotdisturb.mode.driving",
         {"Araç Kullanma", "Driving", "car.fill", ui::Color::orange}},
        {"com.apple.focus.reading", {"Okuma", "Reading", "book.fill", ui::Color::orange}},
        {"com.apple.focus.fitness", {"Fitness", "Fitness", "figure.run", ui::Color::green}},
        {"com.apple.focus.gaming", {"Oyun", "Gaming", "gamecontroller.fill", ui::Color::blue}},
        {"com.apple.focus.mindfulness",
         {"Farkındalık", "Mindfulness", "apple.meditate", ui::Color::mint}},
        {"com.apple.focus.reduce-interruptions",
         {"Kesilmeleri Azalt", "Reduce Interruptions", "apple.intelligence", ui::Color::purple}},
    };
    return table;
}

// Keyed by the text found under "tintColorName". A name that is not listed leaves the mode's
// colour as it was.
const std::map<std::string, ui::Color>& tints() {
    static const std::map<std::string, ui::Color> table = {
        {"systemBlueColor", ui::Color::blue},     {"systemIndigoColor", ui::Color::indigo},
        {"systemPurpleColor", ui::Color::purple}, {"systemTealColor", ui::Color::teal},
        {"systemMintColor", ui::Color::mint},     {"systemGreenColor", ui::Color::green},
        {"systemOrangeColor", ui::Color::orange}, {"systemYellowColor", ui::Color::yellow},
        {"systemRedColor", ui::Color::red},       {"systemPinkColor", ui::Color::pink},
        {"systemBrownColor", ui::Color::brown},   {"systemGrayColor", ui::Color::gray},
        {"systemCyanColor", ui::Color::cyan},
    };
    return table;
}

// Atomic because reads may run on several threads. It belongs to the process, not to one monitor,
// so a second monitor does not log the description again.
std::atomic<bool> debugged{false};

// The file parsed, or why it could not be.
struct Parsed {
    std::optional<json> value;
    std::string error;
};

// Reading and parsing fail separately: the first passes on the reader's message, the second gives
// a fixed text. Callers only need to test `value`; `error` has meaning only when that is empty.
Parsed parseFile(const std::filesystem::path& path) {
    auto file = rt::readRegularFile(path, app::FocusOutline::maxFileBytes);
    if (!file.result) return {std::nullopt, file.result.message};
    auto value = rt::parseJson(file.data);
    if (!value)
        return {std::nullopt, "The data couldn’t be read because it isn’t in the correct format."};
    return {std::move(value), {}};
}

// Gives nullopt for a non-object, a missing key or a value of another type, so odd data counts as
// absent. The type test has to come before get(), which throws on a mismatch.
std::optional<std::string> stringAt(const json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::string quotedList(const std::vector<std::string>& items) {
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + items[i] + "\"";
    }
    return text + "]";
}

// The first configuration with this id wins. Moving it out is fine because find() returns copies,
// so `configurations` stays intact.
std::optional<json> modeConfiguration(const std::string& id, const json& configurations) {
    for (auto& config : FocusMonitor::find("mode", configurations))
        if (config.is_object() && stringAt(config, "modeIdentifier") == id)
            return std::move(config);
    return std::nullopt;
}

}  // namespace

std::vector<std::string> FocusMonitor::Mode::names() const {
    std::vector<std::string> list{name};
    if (alternateName) list.push_back(*alternateName);
    return list;
}

FocusMonitor::Language FocusMonitor::Language::ofSystem() {
    Language language;
    language.unnamed = app::L("Odak");
    if (!app::hasServices() || !app::services().system) return language;
    const auto preferred = app::services().system->preferredLanguages();
    // Compared in lower case and by prefix, so "tr", "TR" and "tr-TR" all match. An empty list of
    // languages counts as not Turkish.
    language.turkish =
        !preferred.empty() && rt::lowercased(preferred.front(), "en").starts_with("tr");
    return language;
}

const std::vector<std::string>& FocusMonitor::builtInOrder() {
    static const std::vector<std::string> order = {
        "com.apple.donotdisturb.mode.default", "com.apple.focus.reduce-interruptions",
        "com.apple.sleep.sleep-mode", "com.apple.focus.work", "com.apple.focus.personal"};
    return order;
}

// The list published until a read brings a non-empty one. With no configuration passed, the names,
// symbols and colours come from the built-in table.
std::vector<FocusMonitor::Mode> FocusMonitor::defaultModes(Language language) {
    return {mode("com.apple.donotdisturb.mode.default", nullptr, language),
            mode("com.apple.focus.reduce-interruptions", nullptr, language)};
}

std::filesystem::path FocusMonitor::folderIn(const std::filesystem::path& home) {
    return home / "Library" / "DoNotDisturb" / "DB";
}

// folder_ is built from the member home_, not from the parameter, which has been moved from by
// then. This relies on home_ being declared before folder_ in the class.
FocusMonitor::FocusMonitor(rt::MainLoop& loop, std::filesystem::path home)
    : modes(defaultModes()), loop_(loop), home_(std::move(home)), folder_(folderIn(home_)) {}

// Keeps only a pointer, so the switch must outlive the monitor. That pointer being set is what
// selects the switch path in start(), recheck() and apply().
FocusMonitor::FocusMonitor(rt::MainLoop& loop, platform::DoNotDisturb& doNotDisturb)
    : modes(std::vector<Mode>{doNotDisturbMode()}), loop_(loop), doNotDisturb_(&doNotDisturb) {}

FocusMonitor::Mode FocusMonitor::doNotDisturbMode(Language language) {
    return mode("com.apple.donotdisturb.mode.default", nullptr, language);
}

std::vector<json> FocusMonitor::find(const std::string& key, const json& value) {
    // An explicit stack, not recursion: the depth of the tree is the file
    // writer's choice. Children go on in reverse so that they come off in
    // document order, as a recursive search would find them.
    std::vector<json> found;
    std::vector<const json*> pending{&value};
    while (!pending.empty()) {
        const json* node = pending.back();
        pending.pop_back();
        if (!node->is_structured()) continue;
        // A match is copied and still searched itself, so nested uses of the key are found too:
        // {"mode": {"mode": 1}} gives {"mode": 1} and then 1.
        if (node->is_object())
            if (auto it = node->find(key); it != node->end()) found.push_back(*it);
        for (auto it = node->rbegin(); it != node->rend(); ++it) pending.push_back(&*it);
    }
    return found;
}

// On a Turkish system the table's name goes before the configured one; elsewhere the configured
// name goes first. If "com.apple.focus.work" is configured as "Office", a Turkish system shows
// "İş" with "Office" as the alternate name, and others show "Office" with no alternate.
FocusMonitor::Mode FocusMonitor::mode(const std::string& id, const json* config,
                                      Language language) {
    const auto& table = builtIn();
    const auto entry = table.find(id);
    const BuiltIn* known = entry == table.end() ? nullptr : &entry->second;
    std::optional<std::string> configured;
    if (config) {
        auto name = stringAt(*config, "name");
        // An empty name counts as none, so the table or `unnamed` can still supply one.
        if (name && !name->empty()) configured = std::move(name);
    }

    // Read on a worker: the fallback name is the one handed in, taken from
    // the application's language on the main thread.
    const std::string& unnamed = language.unnamed;
    Mode m;
    m.id = id;
    if (language.turkish)
        m.name = known ? known->turkish : configured ? *configured : unnamed;
    else
        m.name = configured ? *configured : known ? known->english : unnamed;

    // Stays when no candidate exists as a symbol. The configured symbol is tried before the
    // table's.
    m.symbol = "moon.fill";
    std::vector<std::string> symbols;
    if (config)
        if (auto s = stringAt(*config, "symbolImageName")) symbols.push_back(*s);
    if (known) symbols.push_back(known->symbol);
    for (const auto& s : symbols)
        if (ui::symbolExists(s)) {
            m.symbol = s;
            break;
        }

    m.color = known ? known->color : ui::Color::indigo;
    if (config)
        if (auto tint = stringAt(*config, "tintColorName"))
            if (auto it = tints().find(*tint); it != tints().end()) m.color = it->second;

    // Only a built-in mode on a Turkish system gets here with a differing name; in the other cases
    // a configured name has already become `name`.
    if (configured && *configured != m.name) m.alternateName = configured;
    return m;
}

// Logs the top-level keys, the number of records and the mode identifiers, and leaves out the
// other values of the file.
std::string FocusMonitor::describe(const json& assertions) {
    std::vector<std::string> keys;
    if (assertions.is_object())
        for (auto it = assertions.begin(); it != assertions.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    size_t records = 0;
    for (const auto& list : find("storeAssertionRecords", assertions))
        if (list.is_array()) records += list.size();
    std::vector<std::string> identifiers;
    for (const auto& id : find("assertionDetailsModeIdentifier", assertions))
        if (id.is_string()) identifiers.push_back(id.get<std::string>());
    return "odak dosyası: anahtarlar " + quotedList(keys) + ", kayıt " + std::to_string(records) +
           ", Odaklar " + quotedList(identifiers);
}

void FocusMonitor::resetDebugged() {
    debugged = false;
}

// Only Assertions.json decides `ok`. If ModeConfigurations.json cannot be read, the mode is still
// reported, with what the table knows about its id.
FocusMonitor::ActiveRead FocusMonitor::readActiveMode(const std::filesystem::path& folder,
                                                      Language language) {
    auto assertions = parseFile(folder / "Assertions.json");
    if (!assertions.value) return {false, std::nullopt, assertions.error};
    // exchange() sets the flag and returns the old value in one step, so of two reads at once only
    // one logs. It comes after the failure return so that a failed read does not use up the one
    // description.
    if (!debugged.exchange(true)) app::Log::write(describe(*assertions.value));

    // The newest record wins; among equal start times the first.
    std::optional<json> best;
    double bestStart = 0;
    for (const auto& list : find("storeAssertionRecords", *assertions.value)) {
        if (!list.is_array()) continue;
        for (const auto& record : list) {
            if (!record.is_object()) continue;
            double start = 0;
            auto times = find("assertionStartDateTimestamp", record);
            if (!times.empty() && times.front().is_number()) start = times.front().get<double>();
            // A record without a numeric start counts as 0, and `!best` lets the first record in
            // whatever its start. With starts 700, 900 and 900 the second is kept, because an
            // equal start does not replace it.
            if (!best || start > bestStart) {
                best = record;
                bestStart = start;
            }
        }
    }
    if (!best) return {true, std::nullopt, {}};
    auto ids = find("assertionDetailsModeIdentifier", *best);
    // A record without a mode identifier is a successful read with no Focus, not a failure, so
    // `access` stays granted.
    if (ids.empty() || !ids.front().is_string()) return {true, std::nullopt, {}};
    const auto id = ids.front().get<std::string>();

    auto configurations = parseFile(folder / "ModeConfigurations.json");
    std::optional<json> config;
    if (configurations.value) config = modeConfiguration(id, *configurations.value);
    return {true, mode(id, config ? &*config : nullptr, language), {}};
}

// A failed read gives an empty list, which read() takes as a reason to keep the modes already
// published.
std::vector<FocusMonitor::Mode> FocusMonitor::readModes(const std::filesystem::path& folder,
                                                        Language language) {
    auto configurations = parseFile(folder / "ModeConfigurations.json");
    if (!configurations.value) return {};
    std::vector<Mode> list;
    std::vector<std::string> taken;
    for (const auto& config : find("mode", *configurations.value)) {
        auto id = stringAt(config, "modeIdentifier");
        // Entries without an identifier are skipped, which also covers values under "mode" that
        // are not objects. Of several with the same id the first stays.
        if (!id || std::find(taken.begin(), taken.end(), *id) != taken.end()) continue;
        taken.push_back(*id);
        list.push_back(mode(*id, &config, language));
    }
    const auto& order = builtInOrder();
    // The position in builtInOrder(), or its size for other ids: work ranks 3, gaming 5. All the
    // others tie, and the stable sort leaves them in the order they were found.
    auto rank = [&](const Mode& m) {
        return std::find(order.begin(), order.end(), m.id) - order.begin();
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const Mode& a, const Mode& b) { return rank(a) < rank(b); });
    return list;
}

// Calling it again does nothing while the subscription or the timer is alive. `overridden` has to
// be set before the call to keep sample values from being replaced.
void FocusMonitor::start() {
    if (overridden) return;
    if (doNotDisturb_) {
        if (switch_.isActive()) return;
        const Mode mode = doNotDisturbMode();
        // An empty reading means the switch's state is not known yet and is ignored, so `access`
        // stays unknown until a real one comes. The mode is captured once, so its name keeps the
        // language of this call.
        switch_ = doNotDisturb_->enabled().sink(lifetime_.guard([this, mode](const std::optional<bool>& on) {
            if (!on) return;
            apply({true, *on ? std::optional<Mode>(mode) : std::nullopt, {}});
        }));
        return;
    }
    if (timer_.isValid()) return;
    // Read at once, so the first result does not wait for the first tick of the timer.
    read();
    timer_ = loop_.every(rt::seconds(kPollSeconds), lifetime_.guard([this] { read(); }));
}

void FocusMonitor::recheck() {
    if (overridden || doNotDisturb_) return;
    read();
}

void FocusMonitor::read() {
    // A request during a read is dropped, not queued; a later tick or folder change reads again. A
    // plain bool is enough, since it is set and cleared on the main thread.
    if (reading_) return;
    reading_ = true;
    const auto language = Language::ofSystem();
    auto done = lifetime_.guard([this](const ActiveRead& result, const std::vector<Mode>& read) {
        reading_ = false;
        // The list is replaced before apply() runs, so a listener to its events already finds the
        // new modes.
        if (!read.empty() && read != *modes) modes = read;
        apply(result);
    });
    // The worker gets copies and the loop's poster and reads no member, because the monitor may be
    // destroyed before it ends. The guard on `done` then drops the result.
    rt::globalQueue(rt::QoS::utility)
        .async([loop = loop_.poster(), folder = folder_, language, done]() mutable {
            auto result = readActiveMode(folder, language);
            auto list = readModes(folder, language);
            loop->post([done, result = std::move(result), list = std::move(list)]() mutable {
                done(result, list);
            });
        });
}

void FocusMonitor::apply(const ActiveRead& result) {
    if (!result.ok) {
        // Logs only when access changes; otherwise each poll without permission would add a line.
        if (*access == Access::denied) return;
        access = Access::denied;
        app::Log::write("odak: Odak dosyaları okunamadı (Tam Disk Erişimi gerekli)");
        return;
    }
    if (*access != Access::granted) {
        access = Access::granted;
        if (!doNotDisturb_) watchFolder();
        app::Log::write("odak: dosyalar okunuyor; şu an " +
                        (result.mode ? result.mode->name + " (" + result.mode->id + ")"
                                     : std::string("kapalı")));
    }
    // Compares whole modes, so a new name or colour counts as a change. hasRead_ is set here too:
    // if the first read finds no Focus, turning one on later still sends an event.
    if (result.mode == *active) {
        hasRead_ = true;
        return;
    }
    const auto previous = *active;
    // Published before the events go out, so listeners see the new mode in `active`.
    active = result.mode;
    if (!hasRead_) {
        hasRead_ = true;
        return;
    }
    app::Log::write("odak: " +
                    (result.mode ? result.mode->name + " açık" : std::string("kapandı")));
    // Going from work to personal sends off(work), then on(personal). When the id stays and only
    // the name or look differs, just on() is sent.
    if (previous && (!result.mode || result.mode->id != previous->id))
        events.send(Event::off(*previous));
    if (result.mode) events.send(Event::on(*result.mode));
}

void FocusMonitor::watchFolder() {
    // Access can turn granted again after a denial; the watcher made the first time is kept.
    if (watcher_) return;
    using Change = rt::FolderWatcher::Change;
    watcher_ = rt::FolderWatcher::watch(
        loop_, folder_,
        lifetime_.guard([this](const std::vector<rt::FolderWatcher::Event>&) { read(); }),
        Change::created | Change::written | Change::deleted | Change::movedIn | Change::movedOut |
            Change::folderGone);
}

void FocusMonitor::openFocusSettings(platform::Workspace& workspace) {
    workspace.openURL("x-apple.systempreferences:com.apple.Focus-Settings.extension");
}

void FocusMonitor::openFullDiskAccessSettings(platform::Workspace& workspace) {
    workspace.openURL("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

}  // namespace focus
