/*
 * Gathers calendars from folders of .ics files, from Evolution's own file and from the texts of an
 * optional store, and expands them into one list of occurrences around now. Work goes in a circle:
 * `refresh` starts `read` on `queue_` with copies of what it needs, and the result is posted back
 * to the main loop, where `done` replaces `found_` and `events_`, adjusts the folder watchers and
 * tells listeners. Watchers, the store and a timer start the next round. `reading_` and `again_`
 * keep it to one read at a time without losing a request made meanwhile. The queries answer from
 * the last finished read, and `save` writes a file and asks for a new one.
 */
#include "platform/desktop/calendar/IcsCalendar.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>

#include "platform/desktop/calendar/IcsEvents.h"
#include "rt/Text.h"
#include "rt/Uuid.h"

namespace platform {

namespace {

constexpr size_t kConfigBytes = 256 * 1024;
constexpr size_t kMetadataBytes = 4096;
// Every read covers 48 h back and 31 days ahead of the moment it was asked for, so a query outside
// that range finds only events that reach into it.
constexpr auto kBack = std::chrono::hours(48);
constexpr auto kAhead = std::chrono::hours(24 * 31);
constexpr CalendarColor kDefaultColor{0.2, 0.48, 0.96};
// Shared out in `read`: 10 files get 10000 steps each. Beyond 1562 files an even share would drop
// under 64, so the floor below applies and the sum may exceed this figure.
constexpr size_t kRefreshSteps = 100000;
constexpr size_t kLeastStepsAFile = 64;

std::string_view strip(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Takes off one matching pair of quotes, after the outer spaces, so spaces inside the quotes stay.
// The size test keeps a lone quote character from counting as both ends of a pair.
std::string unquoted(std::string_view value) {
    value = strip(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Calls `line(section, subsection, key, value)` for each "key = value" line
// of an INI-like text ("[section]", "[[subsection]]", "#" comments).
template <class F>
void eachSetting(std::string_view text, F&& line) {
    std::string section, subsection;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = strip(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (raw.empty() || raw.front() == '#' || raw.front() == ';') continue;
        // Tested before the single bracket, since "[[work]]" also begins with "[" and ends with
        // "]" and would otherwise be taken for a section named "[work]".
        if (raw.starts_with("[[") && raw.ends_with("]]")) {
            subsection = std::string(strip(raw.substr(2, raw.size() - 4)));
            continue;
        }
        if (raw.front() == '[' && raw.back() == ']') {
            section = std::string(strip(raw.substr(1, raw.size() - 2)));
            // A new section starts outside any subsection; without this its keys would be credited
            // to the last subsection of the section before.
            subsection.clear();
            continue;
        }
        // Split at the first "=", so a value may hold more of them: "path = /a=b" gives "path" and
        // "/a=b". A line without one is skipped.
        const auto eq = raw.find('=');
        if (eq == std::string_view::npos) continue;
        line(section, subsection, std::string(strip(raw.substr(0, eq))),
             unquoted(raw.substr(eq + 1)));
    }
}

// A path as a config writes it; none for a relative one.
std::optional<std::filesystem::path> expanded(const std::string& written,
                                              const std::filesystem::path& home) {
    // A NUL inside would end the path early once it is handed to the system as a C string, naming
    // another place than the one written.
    if (written.empty() || written.find('\0') != std::string::npos) return std::nullopt;
    if (written == "~" || written == "$HOME") return home;
    if (written.starts_with("~/")) return home / written.substr(2);
    if (written.starts_with("$HOME/")) return home / written.substr(6);
    if (written.front() == '/') return std::filesystem::path(written);
    return std::nullopt;
}

// The folder before the first part holding a glob, and whether there was one.
std::pair<std::filesystem::path, bool> beforeGlob(const std::filesystem::path& path) {
    std::filesystem::path out;
    for (const auto& part : path) {
        if (part.string().find_first_of("*?[") != std::string::npos) return {out, true};
        out /= part;
    }
    return {path, false};
}

// Reads "#rrggbb": "#3366CC" is 51, 102 and 204, so 0.2, 0.4 and 0.8. What follows the seventh
// character is ignored, as an alpha part would be. Colour names give none, and the callers then
// fall back.
std::optional<CalendarColor> hexColor(std::string_view text) {
    text = strip(text);
    if (text.size() < 7 || text.front() != '#') return std::nullopt;
    unsigned v[3];
    for (int i = 0; i < 3; ++i) {
        const auto pair = std::string(text.substr(1 + 2 * i, 2));
        // Checked by hand because `stoul` would accept a sign or a space before a digit and throws
        // when it finds no number at all.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return std::nullopt;
        v[i] = unsigned(std::stoul(pair, nullptr, 16));
    }
    return CalendarColor{v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
}

// `stat` follows symbolic links, so a link to a folder counts as one. A path that cannot be looked
// at counts as no folder.
bool isDirectory(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Stops after about a thousand entries, so that a huge unrelated folder does not hold up a read. A
// folder that cannot be listed gives false.
bool hasIcsFile(const std::filesystem::path& folder) {
    std::error_code ec;
    size_t looked = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".ics") return true;
        if (++looked > 1000) break;
    }
    return false;
}

std::string lowered(std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Calendars keep the order of the file, which later decides which folder is listed first. A
// repeated colour or default replaces the earlier one, and only "true", in any case, makes a
// calendar read-only.
IcsCalendar::KhalConfig IcsCalendar::khalConfig(std::string_view text) {
    KhalConfig config;
    eachSetting(text, [&](const std::string& section, const std::string& sub,
                          const std::string& key, const std::string& value) {
        if (section == "calendars" && !sub.empty()) {
            if (key == "path") config.calendars.emplace_back(sub, value);
            if (key == "color") config.colors[sub] = value;
            if (key == "readonly" && lowered(value) == "true") config.readonly.insert(sub);
        } else if (section == "default" && key == "default_calendar" && !value.empty()) {
            config.defaultCalendar = value;
        }
    });
    return config;
}

std::vector<std::string> IcsCalendar::vdirsyncerPaths(std::string_view text) {
    struct Storage {
        std::string type, path, fileext;
    };
    // Collected whole before anything is chosen, because the type, path and extension of a storage
    // may come in any order. Being a map, it gives the paths in the order of the section names.
    std::map<std::string, Storage> storages;
    eachSetting(text, [&](const std::string& section, const std::string&, const std::string& key,
                          const std::string& value) {
        if (!section.starts_with("storage ")) return;
        auto& storage = storages[section];
        if (key == "type") storage.type = value;
        if (key == "path") storage.path = value;
        if (key == "fileext") storage.fileext = value;
    });
    std::vector<std::string> paths;
    for (const auto& [name, storage] : storages)
        if (storage.type == "filesystem" && !storage.path.empty() &&
            (storage.fileext.empty() || storage.fileext == ".ics"))
            paths.push_back(storage.path);
    return paths;
}

// The order of the places is their priority: khal's config, then vdirsyncer's, then the usual
// folders. A folder reached twice keeps the name, colour and read-only mark of its first finder.
IcsCalendar::Found IcsCalendar::discover(const Places& places) {
    struct Collection {
        std::filesystem::path folder;
        std::optional<std::string> khalName;
        std::optional<std::string> color;
        bool readonly = false;
    };
    std::vector<Collection> collections;
    std::set<std::filesystem::path> seen;
    Found found;
    auto addCollection = [&](const std::filesystem::path& folder, Collection hints) {
        // Normalised by its text alone, so "/a/./b" and "/a/b" count as one folder, while a link
        // and its target remain two.
        const auto normal = folder.lexically_normal();
        if (collections.size() >= maxCollections || !isDirectory(normal)) return;
        if (!seen.insert(normal).second) return;
        hints.folder = normal;
        collections.push_back(std::move(hints));
        found.watched.push_back(normal);
    };
    // A folder holding collections (or, holding items itself, one).
    auto addRoot = [&](const std::filesystem::path& root, Collection hints) {
        if (!isDirectory(root)) return;
        // Watched even when it holds no collection yet, so that a folder created in it later is
        // noticed.
        found.watched.push_back(root.lexically_normal());
        // Items directly in the root make the root itself the one collection; its subfolders are
        // then not looked at.
        if (hasIcsFile(root)) {
            addCollection(root, hints);
            return;
        }
        std::vector<std::filesystem::path> folders;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().filename().string().starts_with(".")) continue;
            if (isDirectory(it->path())) folders.push_back(it->path());
            if (folders.size() > maxCollections) break;
        }
        // Directory order is unspecified. Sorting keeps the sources in the same order from read to
        // read, as `done` compares them in order and the first writable one may become the
        // default.
        std::sort(folders.begin(), folders.end());
        for (const auto& folder : folders) addCollection(folder, hints);
    };

    const auto khal = places.configHome / "khal" / "config";
    KhalConfig kc;
    if (auto text = rt::readPlacedFile(khal, kConfigBytes)) kc = khalConfig(*text);
    for (const auto& [name, written] : kc.calendars) {
        auto path = expanded(written, places.home);
        if (!path) continue;
        Collection hints{{}, name, std::nullopt, kc.readonly.count(name) > 0};
        if (auto color = kc.colors.find(name); color != kc.colors.end()) hints.color = color->second;
        auto [folder, globbed] = beforeGlob(*path);
        if (globbed) {
            // Discovered collections go by their own names.
            hints.khalName.reset();
            addRoot(folder, hints);
        } else
            addCollection(folder, hints);
    }
    if (auto text = rt::readPlacedFile(places.configHome / "vdirsyncer" / "config", kConfigBytes))
        for (const auto& written : vdirsyncerPaths(*text))
            if (auto path = expanded(written, places.home)) addRoot(beforeGlob(*path).first, {});
    for (const auto& root : {places.dataHome / "calendars", places.home / ".calendars",
                             places.dataHome / "khal" / "calendars"})
        addRoot(root, {});

    for (const auto& c : collections) {
        Source source;
        source.path = c.folder;
        // Built from the path, so it stays the same across reads and restarts, but a folder that
        // moves becomes another calendar.
        source.info.identifier = "vdir:" + c.folder.string();
        auto displayname = rt::readPlacedFile(c.folder / "displayname", kMetadataBytes);
        // The title is the first that is not empty of the `displayname` file, khal's name and the
        // folder's own name.
        std::string title = displayname ? std::string(strip(rt::toValidUtf8(*displayname))) : "";
        if (title.empty() && c.khalName) title = *c.khalName;
        if (title.empty()) title = c.folder.filename().string();
        source.info.title = rt::toValidUtf8(title);
        std::optional<CalendarColor> color;
        // The collection's own `color` file wins over khal's setting. A khal colour that is not in
        // "#rrggbb" form ends up as the default colour.
        if (auto file = rt::readPlacedFile(c.folder / "color", kMetadataBytes)) color = hexColor(*file);
        if (!color && c.color) color = hexColor(*c.color);
        source.info.color = color.value_or(kDefaultColor);
        source.writable = !c.readonly && ::access(c.folder.c_str(), W_OK) == 0;
        // The default named in khal's config counts only if it can be written; otherwise the first
        // writable collection takes its place below.
        if (!found.defaultCalendar && source.writable && kc.defaultCalendar &&
            c.khalName == kc.defaultCalendar)
            found.defaultCalendar = source.info.identifier;
        found.sources.push_back(std::move(source));
    }
    if (!found.defaultCalendar)
        for (const auto& s : found.sources)
            if (s.writable) {
                found.defaultCalendar = s.info.identifier;
                break;
            }

    const auto evolution = places.dataHome / "evolution" / "calendar" / "system";
    if (isDirectory(evolution)) {
        // The folder is watched whether or not `calendar.ics` is in it, so the file is picked up
        // once it appears. The source itself is read-only and so no target for `save`.
        found.watched.push_back(evolution);
        struct stat st {};
        if (::stat((evolution / "calendar.ics").c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.sources.push_back(
                Source{{"evolution:system", "Personal", kDefaultColor}, evolution / "calendar.ics",
                       false, false});
    }
    // `unique` drops only neighbours, so the sort must come first. Duplicates are normal: a root
    // holding items itself is added once as a root and once as a collection.
    std::sort(found.watched.begin(), found.watched.end());
    found.watched.erase(std::unique(found.watched.begin(), found.watched.end()),
                        found.watched.end());
    return found;
}

namespace {

// Occurrences in the order a cut keeps them: what is on or next first (by
// start), then what has ended (the latest first).
void rank(std::vector<CalendarEvent>& events, rt::WallTime now) {
    // The second test keeps an event without length that starts exactly now. At 12:00 the order is
    // 11:30-12:30, 13:00-14:00, then the ended 10:00-11:00 and 8:00-9:00.
    auto ahead = [now](const CalendarEvent& e) { return e.end > now || e.start >= now; };
    std::sort(events.begin(), events.end(), [&](const CalendarEvent& a, const CalendarEvent& b) {
        const bool aheadA = ahead(a), aheadB = ahead(b);
        if (aheadA != aheadB) return aheadA;
        return aheadA ? a.start < b.start : a.end > b.end;
    });
}

// The largest share each file may keep so that all of them fit in `cap`.
size_t fairShare(const std::vector<std::vector<CalendarEvent>>& files, size_t cap) {
    // Searches by halving, which works because the total never falls as the share grows. Files of
    // 10, 4 and 2 events under a cap of 12 give 6, as 6 + 4 + 2 = 12. With more non-empty files
    // than the cap allows, the share is 0.
    size_t low = 0, high = 0;
    for (const auto& f : files) high = std::max(high, f.size());
    auto total = [&](size_t share) {
        size_t sum = 0;
        for (const auto& f : files) sum += std::min(f.size(), share);
        return sum;
    };
    while (low < high) {
        // Rounded up: with `low` and `high` one apart, rounding down would give `low` again and
        // the loop would not end.
        const size_t mid = low + (high - low + 1) / 2;
        if (total(mid) <= cap)
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

}  // namespace

// Works from its arguments and touches no member, which is what lets `refresh` run it on `queue_`.
// Ranking and trimming happen file by file, and the final list is sorted by start.
IcsCalendar::Result IcsCalendar::read(const Places& places, const CalendarTexts::Texts& stored,
                                      rt::WallTime from, rt::WallTime now, rt::WallTime to) {
    Result result;
    result.found = discover(places);
    // While Evolution's server answers (or may), its files are read through it.
    if (stored.serving || stored.pending)
        std::erase_if(result.found.sources, [](const Source& s) {
            return s.info.identifier.starts_with("evolution:");
        });
    // The texts of the store, by the index of their source.
    std::map<size_t, const std::string*> texts;
    for (const auto& text : stored.calendars) {
        // An oversized text is left out altogether, so its calendar is not listed either.
        if (text.text.size() > maxFileBytes) continue;
        Source source;
        source.info = {rt::toValidUtf8(text.identifier), rt::toValidUtf8(text.title),
                       hexColor(text.color).value_or(kDefaultColor)};
        source.vdir = false;
        source.stored = true;
        // Keyed by the position the source is about to take, so this must come before the
        // `push_back` and after the removal above, which shifts positions. The pointer refers into
        // `stored`, which outlives the read.
        texts[result.found.sources.size()] = &text.text;
        result.found.sources.push_back(std::move(source));
    }
    result.cuts.insert(result.cuts.end(), stored.cuts.begin(), stored.cuts.end());
    // Per file, ranked; trimmed to a fair share whenever the whole is over
    // the cap, so that no more than one file's worth is held over it.
    std::vector<std::vector<CalendarEvent>> kept;
    std::vector<std::string> names;
    size_t total = 0;
    // No limit until the total first passes the cap. From then on it can only shrink, as the files
    // it is worked out from were already cut to the previous share.
    size_t share = std::numeric_limits<size_t>::max();
    auto add = [&](const std::string& text, const CalendarInfo& info,
                   const std::filesystem::path& path, size_t steps) {
        std::vector<std::string> cuts;
        // Over the cap a file keeps no more than its share: it need not
        // expand any further either.
        auto events = IcsEvents::read(text, info, from, to, &cuts,
                                      {std::min(share, IcsEvents::maxEvents), steps, now});
        for (auto& cut : cuts) result.cuts.push_back(path.string() + ": " + cut);
        if (events.empty()) return;
        // Must come before the cut: `resize` drops the tail, which after ranking holds what ended
        // longest ago or, failing that, what starts latest.
        rank(events, now);
        if (events.size() > share) events.resize(share);
        total += events.size();
        kept.push_back(std::move(events));
        names.push_back(path.string());
        if (total <= maxOccurrences) return;
        share = fairShare(kept, maxOccurrences);
        // Counted afresh, since the files kept earlier are cut to the new share too.
        total = 0;
        for (auto& f : kept) {
            if (f.size() > share) f.resize(share);
            total += f.size();
        }
    };
    // `source` points into `found.sources`, which must not grow or be reordered while items exist.
    // A null `text` means the item is still to be read from `path`.
    struct Item {
        const Source* source;
        std::filesystem::path path;
        const std::string* text = nullptr;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < result.found.sources.size(); ++i) {
        const auto& source = result.found.sources[i];
        // The limit is for all sources together: once it is reached, later sources remain listed
        // as calendars but give no events.
        if (items.size() >= maxFiles) break;
        if (source.stored) {
            items.push_back({&source, source.info.identifier, texts.at(i)});
            continue;
        }
        if (!source.vdir) {
            items.push_back({&source, source.path});
            continue;
        }
        std::vector<std::filesystem::path> listed;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(source.path, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (it->path().extension() != ".ics" || it->path().filename().string().starts_with("."))
                continue;
            listed.push_back(it->path());
            // Counts the items of earlier sources too, so the sum stops at `maxFiles`. In a folder
            // cut here, directory order decides which files are in.
            if (items.size() + listed.size() >= maxFiles) break;
        }
        // A steady order of files gives the same list for the same content, so that `refresh` does
        // not take a mere reshuffling for a change.
        std::sort(listed.begin(), listed.end());
        for (auto& path : listed) items.push_back({&source, std::move(path)});
    }
    // Stepping rules is the costly part of a read (a few microseconds a
    // step): a refresh gets a budget, shared evenly by its files, so that a
    // folder of busy rules cannot hold back a new meeting for long. A
    // weekly meeting takes a handful of steps, a daily one forty.
    const size_t steps = std::max<size_t>(kLeastStepsAFile, kRefreshSteps / std::max<size_t>(1, items.size()));
    for (const auto& item : items) {
        if (item.text) {
            add(*item.text, item.source->info, item.path, steps);
            continue;
        }
        // A file may vanish between the listing and this read; one that gives no text is passed
        // over. A collection's item has a smaller limit than a file holding a whole calendar.
        if (auto text = rt::readPlacedFile(item.path, item.source->vdir ? maxItemBytes : maxFileBytes))
            add(*text, item.source->info, item.path, steps);
    }
    if (share != std::numeric_limits<size_t>::max())
        result.cuts.push_back("all calendars: over " + std::to_string(maxOccurrences) +
                              " occurrences, each file keeps its share");
    std::vector<CalendarEvent> events;
    events.reserve(total);
    for (auto& f : kept)
        events.insert(events.end(), std::make_move_iterator(f.begin()),
                      std::make_move_iterator(f.end()));
    // Ranking put ended events last and each file has its own run, so the merged list has to be
    // put in order of start again.
    std::sort(events.begin(), events.end(),
              [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    // Shared and const, so the next read can compare against it on `queue_` while the main loop
    // goes on answering from it.
    result.events = std::make_shared<const std::vector<CalendarEvent>>(std::move(events));
    return result;
}

IcsCalendar::IcsCalendar(rt::MainLoop& loop, Places places, Log log,
                         std::unique_ptr<CalendarTexts> store)
    : loop_(loop), places_(std::move(places)), log_(std::move(log)), store_(std::move(store)) {
    if (store_) storeChanges_ = store_->changed().sink(lifetime_.guard([this](const rt::Unit&) { soon(); }));
    // Also needed when no file changes: the window is fixed at each read and has to move along
    // with the clock.
    timer_ = loop_.every(std::chrono::minutes(10), lifetime_.guard([this] { refresh(); }));
    refresh();
}

IcsCalendar::~IcsCalendar() = default;

// However many calls arrive during a read, they lead to one more read after it, started by `done`.
void IcsCalendar::refresh() {
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    const auto now = loop_.wallNow();
    auto done = lifetime_.guard([this](Result& result) { this->done(std::move(result)); });
    // `places_` and the `events_` pointer are copied, so the task does not touch these members.
    // The store goes as a plain pointer: `store_` must outlive whatever runs on `queue_`, and its
    // `texts()` is called from there.
    queue_.async([places = places_, store = store_.get(), now, loop = loop_.poster(),
                  before = events_, done = std::move(done)]() mutable {
        const auto stored = store ? store->texts() : CalendarTexts::Texts{};
        auto result = read(places, stored, now - kBack, now, now + kAhead);
        // Compared here rather than in `done`, to keep a walk over two long lists off the main
        // loop. `events_` cannot change meanwhile, since only one read runs at a time.
        result.eventsChanged = *result.events != *before;
        // Let go before posting, so that this task no longer holds the old list when `done`
        // replaces it.
        before.reset();
        loop->post([done = std::move(done), result = std::move(result)]() mutable { done(result); });
    });
}

void IcsCalendar::done(Result result) {
    reading_ = false;
    ++refreshes_;
    // Worked out before the members are overwritten below, as it needs the old sources and the old
    // default.
    const bool changed = result.found.sources != found_.sources ||
                         result.found.defaultCalendar != found_.defaultCalendar ||
                         result.eventsChanged;
    // After 256 different messages no new one is logged, which bounds both the log and `told_`.
    if (log_)
        for (auto& cut : result.cuts)
            // A hostile file cuts again at every refresh: tell it once.
            if (told_.size() < 256 && told_.insert(cut).second) log_("calendars: " + cut);
    found_ = std::move(result.found);
    events_ = std::move(result.events);
    // A folder watched only from now on may have changed after this read
    // looked at it (a sync writing while the calendars are first read): one
    // more read sees what no watcher heard.
    if (follow(found_.watched)) again_ = true;
    // Sent once the new state is in place, so a listener that asks for events straight away gets
    // the new ones.
    if (changed) changed_.send();
    // The flag is cleared before the call, and `reading_` was cleared at the top; otherwise
    // `refresh` would only set the flag again and start nothing.
    if (std::exchange(again_, false)) refresh();
}

// Brings the watchers in line with the folders of the last read and tells whether any was added.
bool IcsCalendar::follow(const std::vector<std::filesystem::path>& folders) {
    std::erase_if(watchers_, [&](const auto& entry) {
        return std::find(folders.begin(), folders.end(), entry.first) == folders.end();
    });
    using Change = rt::FolderWatcher::Change;
    bool added = false;
    for (const auto& folder : folders) {
        // A watcher in place is kept and does not count as added. Counting it would make `done`
        // ask for another read after each read, without end.
        if (watchers_.count(folder)) continue;
        auto watcher = rt::FolderWatcher::watch(
            loop_, folder,
            lifetime_.guard([this](const std::vector<rt::FolderWatcher::Event>&) { soon(); }),
            Change::created | Change::written | Change::deleted | Change::movedIn |
                Change::movedOut | Change::overflow);
        // A folder that cannot be watched is still read every 10 min.
        if (!watcher) continue;
        watchers_[folder] = std::move(watcher);
        // Set only for a watcher that really started. A folder that can never be watched would
        // otherwise also cause endless reads.
        added = true;
    }
    return added;
}

// Each call restarts the wait, so a burst costs one read: changes at 0, 0.3 and 0.6 s lead to a
// refresh at 1.1 s. If changes keep coming faster than that, the ten-minute timer still gets
// through.
void IcsCalendar::soon() {
    debounce_.cancel();
    debounce_ = loop_.after(rt::seconds(0.5), lifetime_.guard([this] { refresh(); }));
}

std::vector<CalendarInfo> IcsCalendar::calendars() const {
    std::vector<CalendarInfo> out;
    for (const auto& s : found_.sources) out.push_back(s.info);
    return out;
}

// Gives what overlaps the range, its end excluded. For 9:00 to 10:00, an event of 8:30-9:00 is
// out, one without length at 9:00 is in, and one starting at 10:00 is out. The order by start is
// kept.
std::vector<CalendarEvent> IcsCalendar::events(rt::WallTime from, rt::WallTime to) const {
    std::vector<CalendarEvent> out;
    for (const auto& e : *events_)
        if (e.start < to && (e.end > from || (e.end == e.start && e.start >= from)))
            out.push_back(e);
    return out;
}

std::optional<CalendarInfo> IcsCalendar::defaultCalendarForNewEvents() const {
    if (!found_.defaultCalendar) return std::nullopt;
    for (const auto& s : found_.sources)
        if (s.info.identifier == *found_.defaultCalendar) return s.info;
    return std::nullopt;
}

// Writes to the default calendar only, and only if it is a writable folder. A failure is returned
// with its message and leaves the state as it was.
CalendarSaveResult IcsCalendar::save(const NewCalendarEvent& event) {
    const Source* target = nullptr;
    if (found_.defaultCalendar)
        for (const auto& s : found_.sources)
            if (s.info.identifier == *found_.defaultCalendar && s.vdir && s.writable) target = &s;
    if (!target) return {false, "no calendar can be written"};
    // The same id goes into the event and names its file, so each saved event gets a file of its
    // own.
    const std::string uid = rt::newUUID();
    const auto text = IcsEvents::write(event, uid, loop_.wallNow());
    auto written = rt::writeFileAtomic(target->path / (uid + ".ics"), text, 0600);
    if (!written) return {false, written.message};
    // Only asks for a read: `events` does not yet give the new event when this returns. If a read
    // is already running, another follows it, as that one may have listed the folder too early.
    refresh();
    return {true, {}};
}

}  // namespace platform
