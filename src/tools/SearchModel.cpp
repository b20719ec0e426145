/*
 * Turns the typed query into the ranked rows of the search panel and runs the chosen one. Every
 * source feeds `refresh()`: it scores calculations, conversions, events, timers, commands,
 * settings, apps, shortcuts, files and clipboard items on one scale, sorts them and publishes the
 * list. A new query and the callbacks of the app, shortcut and file lookups all lead there, so
 * late answers appear without typing. `submit()` records the use of repeatable rows, and those
 * counts raise later scores and fill the list shown for an empty query.
 */
#include "tools/SearchModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/L10n.h"
#include "platform/FileSearch.h"
#include "platform/Pasteboard.h"
#include "platform/Workspace.h"
#include "rt/Text.h"
#include "tools/AppIndex.h"
#include "tools/Calculator.h"
#include "tools/FileSearch.h"
#include "tools/SearchScore.h"
#include "tools/SearchText.h"
#include "tools/ShortcutsIndex.h"
#include "tools/UnitConversion.h"

namespace tools {
namespace {

namespace fs = std::filesystem;

// Clearing first keeps other forms of the earlier contents from staying beside the new text.
void putOnPasteboard(platform::Pasteboard& pasteboard, const std::string& text) {
    pasteboard.clearContents();
    pasteboard.setString(text);
}

// Opening such a file with its default application would run it.
bool wouldExecute(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    // Folders normally carry execute bits too, so they have to be ruled out before the bits are
    // tested; otherwise they would be revealed instead of opened.
    if (!S_ISREG(st.st_mode)) return false;
    // One execute bit is enough, whether it is the owner's, the group's or that of others.
    // `stat()` follows links, so a link is judged by its target.
    if (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) return true;
    return rt::lowercased(file.extension().string()) == ".desktop";
}

// Allows only ASCII letters, digits, "-" and ".", so a setting that brings along a scheme, port,
// path or user name is refused and `webResult()` takes the default host.
bool isBareHost(std::string_view host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.back() == '.') return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
}

// The query as one form value: every byte but the unreserved characters
// percent-encoded, so "&", "=", "+" and "#" in a query stay part of it.
std::string encodeQueryValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The byte has to be unsigned: as a negative `char`, a UTF-8 byte would index before the start
    // of `hex`. "ş" is the bytes C5 9F and becomes "%C5%9F"; a space becomes "%20".
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The best score among a row's names or keywords, so one good keyword is enough; none when no text
// matches, which leaves the row out.
template <class Texts>
std::optional<int> bestScore(const Texts& texts, const FoldedText& q) {
    std::optional<int> best;
    for (const auto& t : texts) {
        auto s = SearchScore::score(t, q);
        if (s && (!best || *s > *best)) best = s;
    }
    return best;
}

}  // namespace

// `weak_from_this()` is empty until a `shared_ptr` owns the model. Called from the constructor,
// `start()` would hand out callbacks that never refresh anything.
std::shared_ptr<SearchModel> SearchModel::create(Services services, std::vector<SearchCommand> commands) {
    std::shared_ptr<SearchModel> model(new SearchModel(std::move(services), std::move(commands)));
    model->start();
    return model;
}

// `files_` is built from the member `services_`, since the parameter has already been moved from;
// `services_` therefore has to be declared before `files_` in the class.
SearchModel::SearchModel(Services services, std::vector<SearchCommand> commands)
    : services_(std::move(services)),
      commands_(std::move(commands)),
      panes_(SettingsPane::all()),
      files_(std::make_unique<FileSearch>(services_.loop, services_.fileSearch)) {}

// Defined here, where `FileSearch` is a complete type, as the `unique_ptr` needs to delete it.
SearchModel::~SearchModel() = default;

// The callback may be kept by the indexes longer than the model lives; holding it weakly neither
// prolongs the model's life nor touches it after its end.
std::function<void()> SearchModel::weakRefresh() {
    return [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refresh();
    };
}

// The callbacks are in place before the first `refresh()`, which shows what is already known.
void SearchModel::start() {
    services_.apps.load(weakRefresh());
    services_.shortcuts.load(weakRefresh());
    files_->onChange = weakRefresh();
    refresh();
}

void SearchModel::setQuery(std::string text) {
    // The same text again keeps selection and results; otherwise a field that writes its text back
    // would throw the user from a chosen row to the first.
    if (text == query_.value()) {
        query_ = std::move(text);
        return;
    }
    query_ = std::move(text);
    selection_ = 0;
    refresh();
}

// Stops at both ends instead of wrapping: with 5 results, one step down from row 4 stays at 4. The
// sum is made in `long long`, so a large delta cannot overflow.
void SearchModel::move(int delta) {
    const auto count = static_cast<long long>(results_->size());
    if (count == 0) return;
    long long next = std::clamp<long long>(static_cast<long long>(selection_.value()) + delta, 0, count - 1);
    selection_ = static_cast<int>(next);
}

void SearchModel::submit() {
    // `close` may release the model's last owner; the row's action still
    // has to run, and may call back into the model.
    auto self = shared_from_this();
    const int index = selection_.value();
    if (index < 0 || static_cast<size_t>(index) >= results_->size()) return;
    // A copy, because closing or the action itself may replace the results while the row is still
    // in use.
    const SearchResult row = (*results_)[static_cast<size_t>(index)];
    using Kind = SearchResult::Kind;
    // Counts only kinds that `suggestions()` can find again by id. Timer rows are actions too, but
    // their ids hold a typed duration, as in "timer-300", and match no command.
    const bool counted = row.kind == Kind::app || row.kind == Kind::setting || row.kind == Kind::shortcut ||
                         (row.kind == Kind::action && !row.id.starts_with("timer-"));
    if (counted) SearchUsage(services_.defaults).record(row.id);
    // Called through a copy, so the function stays alive even if the callback replaces the member.
    auto closeNow = close;
    closeNow();
    if (row.run) row.run();
}

// Follows the layout in `SearchView`: a field of 28, and for each row 29 plus 2 of spacing. No
// rows give 36, one gives 71, and six or more give 226, with the remaining rows reached by
// scrolling the window.
double SearchModel::expandedHeight() const {
    const size_t n = std::min<size_t>(results_->size(), 6);
    if (n == 0) return 36;
    return 40 + 31.0 * static_cast<double>(n);
}

// `index` must be valid in the current app list. The action copies the URL and refers to the
// workspace, not to the model, so it still works after the list is reloaded or the model released.
SearchResult SearchModel::appResult(size_t index) const {
    const auto& app = services_.apps.apps()[index];
    SearchResult r;
    r.id = app.id;
    r.kind = SearchResult::Kind::app;
    r.title = app.title;
    r.tint = ui::Color::white;
    r.fileURL = app.url;
    r.run = [&workspace = services_.workspace, url = app.url] { workspace.openApplication(url); };
    return r;
}

SearchResult SearchModel::commandResult(const SearchCommand& command) const {
    SearchResult r;
    r.id = command.id;
    r.kind = SearchResult::Kind::action;
    r.title = command.title;
    r.symbol = command.symbol;
    r.tint = command.tint;
    r.run = command.run;
    return r;
}

// The pane's id serves twice: as the key for usage counts and as the end of the address that opens
// the pane.
SearchResult SearchModel::paneResult(const SettingsPane& pane) const {
    SearchResult r;
    r.id = pane.id;
    r.kind = SearchResult::Kind::setting;
    r.title = pane.title;
    r.symbol = pane.symbol;
    r.tint = pane.tint;
    r.detail = app::L("Sistem Ayarları");
    r.run = [&workspace = services_.workspace, url = "x-apple.systempreferences:" + pane.id] {
        workspace.openURL(url);
    };
    return r;
}

SearchResult SearchModel::shortcutResult(const std::string& name) const {
    SearchResult r;
    // The prefix separates a shortcut from other ids. `refresh()` builds the same string for the
    // usage boost, and `suggestions()` cuts it off again, so all three have to agree.
    r.id = "shortcut:" + name;
    r.kind = SearchResult::Kind::shortcut;
    r.title = name;
    r.tint = ui::Color::white;
    r.fileURL = ShortcutsIndex::appURL;
    r.detail = app::L("Kısayol");
    r.run = [&shortcuts = services_.shortcuts, name] { shortcuts.run(name); };
    return r;
}

SearchResult SearchModel::fileResult(const fs::path& file) const {
    SearchResult r;
    r.id = "file:" + file.string();
    r.kind = SearchResult::Kind::file;
    r.title = file.filename().string();
    r.tint = ui::Color::white;
    r.fileURL = file;
    r.detail = file.parent_path().filename().string();
    r.run = [&workspace = services_.workspace, file] {
        // Tested when the row is chosen, not when it is built, since the file may have changed in
        // between. A file that would run is only shown in the file viewer.
        if (wouldExecute(file)) workspace.activateFileViewerSelecting({file});
        else workspace.openFile(file);
    };
    return r;
}

// The title shows the query as typed, while the address carries it encoded: "c++ & c" ends in
// "q=c%2B%2B%20%26%20c".
std::optional<SearchResult> SearchModel::webResult(const std::string& q) const {
    const std::string host = isBareHost(services_.webSearchHost) ? services_.webSearchHost : defaultWebSearchHost;
    SearchResult r;
    r.id = "web";
    r.kind = SearchResult::Kind::web;
    r.title = app::L("Web'de ara: “%@”", {q});
    r.symbol = "globe";
    r.tint = ui::Color::blue;
    r.run = [&workspace = services_.workspace, url = "https://" + host + "/search?q=" + encodeQueryValue(q)] {
        workspace.openURL(url);
    };
    return r;
}

void SearchModel::refresh() {
    const std::string q = rt::trimmed(query_.value());

    // This method is also the file search's `onChange`, so searching on every call would start a
    // new search for each answer. `fileQuery_` is set first, so a callback from within `search()`
    // does not start another. An empty query is passed on too and replaces the previous one.
    if (q != fileQuery_) {
        fileQuery_ = q;
        files_->search(q);
    }

    if (q.empty()) {
        results_ = suggestions();
        return;
    }

    // Fixed scores order the direct answers: calculation 2000, conversion with a stated target
    // 1950, timer 1900, other conversions 1850, explicit event 1800. Vaguer readings sit low,
    // among files from 300 down and clipboard items from 260 down.
    std::vector<std::pair<int, SearchResult>> scored;
    std::weak_ptr<SearchModel> weak = weak_from_this();
    const std::string locale = app::L10n::locale();
    SearchUsage usage(services_.defaults);

    if (auto v = Calculator::evaluate(q)) {
        SearchResult r;
        r.id = "calc";
        r.kind = SearchResult::Kind::calculation;
        std::string f = Calculator::format(*v, services_.systemLocale);
        r.title = "= " + f;
        r.symbol = "equal.circle.fill";
        r.tint = ui::Color::orange;
        // Copies the number without the "= " of the title. The pasteboard is written even if the
        // model is gone; only the `copied()` notice needs it.
        r.run = [weak, &pasteboard = services_.pasteboard, f] {
            putOnPasteboard(pasteboard, f);
            if (auto self = weak.lock()) self->copied();
        };
        scored.emplace_back(2000, std::move(r));
    }

    if (auto c = UnitConversion::convert(q, locale)) {
        SearchResult r;
        r.id = "convert";
        r.kind = SearchResult::Kind::conversion;
        r.title = c->title;
        r.symbol = "arrow.left.arrow.right";
        r.tint = ui::Color::orange;
        r.run = [weak, &pasteboard = services_.pasteboard, value = c->value] {
            putOnPasteboard(pasteboard, value);
            if (auto self = weak.lock()) self->copied();
        };
        // A stated target wins over a short source unit. Without one, a short source drops to 250,
        // below the clipboard rows at 260 to 258.
        scored.emplace_back(c->explicitTarget ? 1950 : (c->shortSource ? 250 : 1850), std::move(r));
    }

    // One reading of the clock serves both parsing and label, so the two cannot disagree about
    // which day is today.
    const rt::WallTime now = services_.loop.wallNow();
    if (auto d = EventDraft::parse(q, now, services_.calendar, locale)) {
        SearchResult r;
        r.id = "event";
        r.kind = SearchResult::Kind::event;
        r.title = app::L("Takvime ekle: %@ · %@", {d->title, d->when(locale, services_.calendar.timeZone, now)});
        r.symbol = "calendar.badge.plus";
        r.tint = ui::Color::red;
        r.run = [weak, draft = *d] {
            if (auto self = weak.lock()) self->addEvent(draft);
        };
        scored.emplace_back(d->isExplicit ? 1800 : 280, std::move(r));
    }

    if (auto s = timerSeconds(q)) {
        SearchResult r;
        r.id = "timer-" + std::to_string(static_cast<long long>(*s));
        r.kind = SearchResult::Kind::action;
        r.title = app::L("Zamanlayıcı: %@", {duration(*s)});
        r.symbol = "timer";
        r.tint = ui::Color::orange;
        r.run = [weak, seconds = *s] {
            if (auto self = weak.lock()) self->startTimer(seconds);
        };
        scored.emplace_back(1900, std::move(r));
    }

    // Folded once for all the loops below. With equal match and usage the bonuses rank apps (100)
    // before shortcuts (60), commands (50) and settings (30).
    const FoldedText fq(q);
    for (const auto& command : commands_) {
        std::vector<std::string_view> texts{command.title};
        texts.insert(texts.end(), command.keywords.begin(), command.keywords.end());
        if (auto b = bestScore(texts, fq)) scored.emplace_back(*b + 50 + usage.boost(command.id), commandResult(command));
    }
    for (const auto& pane : panes_) {
        std::vector<std::string_view> texts{pane.title};
        texts.insert(texts.end(), pane.keywords.begin(), pane.keywords.end());
        if (auto b = bestScore(texts, fq)) scored.emplace_back(*b + 30 + usage.boost(pane.id), paneResult(pane));
    }
    const auto& apps = services_.apps.apps();
    for (size_t i = 0; i < apps.size(); ++i) {
        if (auto b = bestScore(apps[i].names, fq)) scored.emplace_back(*b + 100 + usage.boost(apps[i].id), appResult(i));
    }
    for (const auto& name : services_.shortcuts.names()) {
        if (auto b = SearchScore::score(name, fq)) {
            scored.emplace_back(*b + 60 + usage.boost("shortcut:" + name), shortcutResult(name));
        }
    }
    const auto& files = files_->results();
    for (size_t i = 0; i < files.size() && i < FileSearch::limit; ++i) {
        // Keeps the file search's own order: the first file gets 300, the second 299, and so on.
        scored.emplace_back(300 - static_cast<int>(i), fileResult(files[i]));
    }
    if (searchtext::characterCount(q) >= 2) {
        auto items = filterClipboard(clipboardItems(), q, 3);
        for (size_t i = 0; i < items.size() && i < 3; ++i) {
            const ClipboardItem& item = items[i];
            SearchResult r;
            r.id = "clip:" + rt::uppercased(item.id);
            r.kind = SearchResult::Kind::clipboard;
            r.title = displayTitle(item);
            switch (item.kind) {
                case ClipboardItem::Kind::text: r.symbol = "text.alignleft"; break;
                case ClipboardItem::Kind::link: r.symbol = "link"; break;
                case ClipboardItem::Kind::image: r.symbol = "photo"; break;
                case ClipboardItem::Kind::files: r.symbol = "doc.fill"; break;
            }
            r.tint = ui::Color::white.opacity(0.7);
            r.detail = app::L("Pano");
            // `item` refers into the local `items`, so the action has to capture a copy.
            r.run = [weak, item] {
                if (auto self = weak.lock()) self->chooseClipboard(item);
            };
            scored.emplace_back(260 - static_cast<int>(i), std::move(r));
        }
    }

    // Stable, so rows with equal scores stay in the order in which the sources were added above.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<SearchResult> rows;
    std::unordered_set<std::string> seen;
    for (auto& [score, row] : scored) {
        // After sorting, the first row with an id is its best one; later duplicates are dropped
        // and take no place in `maxRows`.
        if (!seen.insert(row.id).second) continue;
        rows.push_back(std::move(row));
        if (rows.size() == maxRows) break;
    }
    // Added after the cap and without a score, so the web row is always last and the list can hold
    // `maxRows` plus one.
    if (auto web = webResult(q)) rows.push_back(std::move(*web));
    const auto count = static_cast<int>(rows.size());
    results_ = std::move(rows);
    // A shorter list pulls the selection back to its last row: selection 6 with 4 rows becomes 3.
    if (selection_.value() >= count) selection_ = count > 0 ? count - 1 : 0;
}

std::vector<SearchResult> SearchModel::suggestions() const {
    std::vector<SearchResult> rows;
    const auto& apps = services_.apps.apps();
    const auto& names = services_.shortcuts.names();
    // Recorded ids are looked up among what exists now, so a removed app or a renamed shortcut
    // simply yields no row.
    for (const auto& id : SearchUsage(services_.defaults).top(8)) {
        auto app = std::find_if(apps.begin(), apps.end(), [&](const AppIndex::App& a) { return a.id == id; });
        if (app != apps.end()) {
            rows.push_back(appResult(static_cast<size_t>(app - apps.begin())));
        } else if (auto c = std::find_if(commands_.begin(), commands_.end(),
                                         [&](const SearchCommand& c) { return c.id == id; });
                   c != commands_.end()) {
            rows.push_back(commandResult(*c));
        } else if (auto p = std::find_if(panes_.begin(), panes_.end(),
                                         [&](const SettingsPane& p) { return p.id == id; });
                   p != panes_.end()) {
            rows.push_back(paneResult(*p));
        }
        if (id.starts_with("shortcut:")) {
            // 9 is the length of "shortcut:".
            const std::string name = id.substr(9);
            if (std::find(names.begin(), names.end(), name) != names.end()) rows.push_back(shortcutResult(name));
        }
    }
    // The cut comes after the lookup, so ids that no longer lead anywhere do not use up a place.
    if (rows.size() > maxSuggestions) rows.resize(maxSuggestions);
    return rows;
}

}  // namespace tools
