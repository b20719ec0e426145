#pragma once
// The model behind the search panel: a query answered by the calculator,
// unit conversion, event drafts, timer phrases, the controller's commands,
// the settings panes, the applications, the shortcuts, the files and the
// clipboard, scored into one list with a web search last; with an empty
// query the rows the user ran most often.
//
// Guarantees (main thread only):
// - Every change of `query` refreshes `results` at once; the file rows
//   follow when the debounced file search finishes. A refresh that the file
//   search itself caused does not search again (the query did not change).
// - `submit` keeps the model alive until the chosen row's action has run,
//   even when `close` releases the model's last owner.
// - Rows whose actions call back into the model hold it weakly: once the
//   model is gone they do only their own work (a pasteboard write still
//   happens; `copied`, `startTimer`, `addEvent`, `chooseClipboard` are not
//   called). Index completions and file-search results that arrive after
//   the model is gone do nothing.
// - A file row never runs what it opens: a file that would execute (an
//   executable or a desktop launcher) is shown in the file viewer instead.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "tools/ClipboardItem.h"
#include "tools/EventDraft.h"
#include "tools/SettingsPane.h"
#include "ui/drawing/Color.h"

namespace platform {
class DefaultsStore;
class FileSearchService;
class Pasteboard;
class Workspace;
}  // namespace platform

namespace tools {

class AppIndex;
class FileSearch;
class ShortcutsIndex;

struct SearchResult {
    enum class Kind { action, calculation, conversion, app, setting, shortcut, file, clipboard, event, web };

    std::string id;  // identity, usage key and de-duplication key
    Kind kind = Kind::action;
    std::string title;
    std::optional<std::string> symbol;  // absent: the icon of `fileURL`
    ui::Color tint;
    std::optional<std::filesystem::path> fileURL;
    std::optional<std::string> detail;
    std::function<void()> run;
};

struct SearchCommand {
    std::string id;  // begins with "velka."
    std::string title;
    std::vector<std::string> keywords;
    std::string symbol;
    ui::Color tint;
    std::function<void()> run;
};

class SearchModel : public std::enable_shared_from_this<SearchModel> {
public:
    // What a model reads and drives; everything outlives the model.
    struct Services {
        rt::MainLoop& loop;
        AppIndex& apps;
        ShortcutsIndex& shortcuts;
        platform::FileSearchService& fileSearch;
        platform::Workspace& workspace;
        platform::Pasteboard& pasteboard;
        platform::DefaultsStore& defaults;  // the standard store ("searchUsage")
        EventCalendar calendar;             // the user's calendar: zone and locale
        std::string systemLocale;           // numbers of the calculator row
        // The web search's host; anything but a bare host name falls back to
        // the default.
        std::string webSearchHost = defaultWebSearchHost;
    };
    static constexpr const char* defaultWebSearchHost = "www.google.com";

    static constexpr size_t maxRows = 12;
    static constexpr size_t maxSuggestions = 6;

    static std::shared_ptr<SearchModel> create(Services services, std::vector<SearchCommand> commands);
    ~SearchModel();
    SearchModel(const SearchModel&) = delete;
    SearchModel& operator=(const SearchModel&) = delete;

    const rt::Published<std::string>& query() const { return query_; }
    const rt::Published<int>& selection() const { return selection_; }
    const rt::Published<std::vector<SearchResult>>& results() const { return results_; }

    // A different text stores it, selects the first row and refreshes; the
    // same text only stores it.
    void setQuery(std::string text);
    void setSelection(int index) { selection_ = index; }
    // Moves the selection, clamped to the list (no wrap-around).
    void move(int delta);
    // Runs the selected row: counts a use of apps, panes, shortcuts and
    // commands, calls `close`, then the row's action.
    void submit();
    // The island height for the panel: 36 empty, else 40 + 31 per row (at
    // most six).
    double expandedHeight() const;

    // Set by the creator after construction; the model only calls them.
    std::function<void()> close = [] {};
    std::function<void()> copied = [] {};
    std::function<void(double)> startTimer = [](double) {};
    std::function<std::vector<ClipboardItem>()> clipboardItems = [] { return std::vector<ClipboardItem>(); };
    std::function<void(const ClipboardItem&)> chooseClipboard = [](const ClipboardItem&) {};
    std::function<void(const EventDraft&)> addEvent = [](const EventDraft&) {};

    // Timer phrases: "timer 5", "zamanlayıcı 10 dk", "90 sn", "2 saat".
    static std::optional<double> timerSeconds(std::string_view text);
    // "45 sn", "5 dk", "2 saat" (translated).
    static std::string duration(double seconds);

private:
    SearchModel(Services services, std::vector<SearchCommand> commands);
    void start();
    void refresh();
    std::vector<SearchResult> suggestions() const;
    SearchResult appResult(size_t index) const;
    SearchResult commandResult(const SearchCommand& command) const;
    SearchResult paneResult(const SettingsPane& pane) const;
    SearchResult shortcutResult(const std::string& name) const;
    SearchResult fileResult(const std::filesystem::path& file) const;
    std::optional<SearchResult> webResult(const std::string& q) const;
    std::function<void()> weakRefresh();

    Services services_;
    rt::Published<std::string> query_{std::string()};
    rt::Published<int> selection_{0};
    rt::Published<std::vector<SearchResult>> results_{std::vector<SearchResult>()};
    std::vector<SearchCommand> commands_;
    std::vector<SettingsPane> panes_;
    std::unique_ptr<FileSearch> files_;
    std::optional<std::string> fileQuery_;  // the text last handed to the file search
};

}  // namespace tools
