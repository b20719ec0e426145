#pragma once
// The user's calendars as the Linux desktop keeps them in iCalendar files:
//
// - vdir collections (one event per .ics file in a folder, as vdirsyncer and
//   khal keep them): the collections khal's config names ("path =" in its
//   [calendars] sections), the collections under the folders vdirsyncer's
//   filesystem storages name, and those under the usual places,
//   $XDG_DATA_HOME/calendars, ~/.calendars and $XDG_DATA_HOME/khal/calendars.
//   A collection's title is its "displayname" file (vdirsyncer's metadata),
//   else khal's name for it, else the folder's name; its colour is its
//   "color" file ("#rrggbb") or khal's, else a blue.
// - Evolution's own local calendar, $XDG_DATA_HOME/evolution/calendar/
//   system/calendar.ics, read only: its data server owns the file. While
//   that server answers (see `CalendarTexts`), or may be about to, its
//   calendars come from it instead, this one among them.
// - The calendars of another store that hands them over as iCalendar texts
//   (`CalendarTexts`): read with the files, under the same caps, each text
//   counted as one whole-calendar file; never written.
// Configs are read conservatively: only those lines, "~/" and "$HOME/"
// expanded, anything else ignored; a path with a glob stands for the
// folder before it.
//
// Linux asks no permission for calendars: the status is full access, and
// requests are answered "granted" at once. New events go to the default
// calendar: khal's default_calendar when it is a writable collection, else
// the first writable collection; there is none without one (Evolution's
// file is never written behind its server's back).
//
// Files are read, parsed and expanded on a worker queue, on start, when a
// watched folder changes (0.5 s after the last change), once more when a
// folder is first watched (what changed before its watch is seen), and every
// 10 min;
// the occurrences from 2 days back to 31 days ahead are kept, and `events`
// answers from them on the main thread. Reads are capped: regular files
// only, 1 MiB per vdir item, 16 MiB for a whole-calendar file, 64
// collections, 20000 files in all, and `maxOccurrences` occurrences in all.
// Over that cap every file keeps the same number of its occurrences (the
// ongoing and next ones first, then the latest past ones), as many as fit,
// so that many busy files cannot push out one file's single meeting. Each
// cap that cuts is told to `log` once per file and reason. `storeChanged`
// fires on the main loop when what a refresh found differs from before
// (compared on the worker). Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Calendar.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "rt/SerialQueue.h"

namespace platform {

// Calendars another program keeps, handed over whole as iCalendar texts.
class CalendarTexts {
public:
    struct Text {
        std::string identifier;
        std::string title;
        // "#rrggbb" as the store gives it; anything else is the default blue.
        std::string color;
        // One VCALENDAR, at most `IcsCalendar::maxFileBytes`.
        std::string text;
    };
    struct Texts {
        std::vector<Text> calendars;
        // Whether the store answers now: Evolution's own files are then its.
        bool serving = false;
        // Whether the store does not know yet: those files wait too, rather
        // than being read beside what it is about to hand over.
        bool pending = false;
        // What the store left out, each as "calendar: what was cut".
        std::vector<std::string> cuts;
    };
    virtual ~CalendarTexts() = default;
    // What the store holds now. Any thread; quick (no wait on the store).
    virtual Texts texts() const = 0;
    // Fires on the main loop when `texts` would answer otherwise.
    virtual rt::Publisher<rt::Unit> changed() const = 0;
};

class IcsCalendar : public Calendar {
public:
    struct Places {
        std::filesystem::path home;
        std::filesystem::path configHome;  // $XDG_CONFIG_HOME
        std::filesystem::path dataHome;    // $XDG_DATA_HOME
    };
    // One calendar found: a vdir collection's folder, or a whole-calendar file.
    struct Source {
        CalendarInfo info;
        std::filesystem::path path;
        bool vdir = true;
        bool writable = false;
        // Whose text `CalendarTexts` hands over (`path` is then empty).
        bool stored = false;
        bool operator==(const Source&) const = default;
    };
    struct Found {
        std::vector<Source> sources;
        std::optional<std::string> defaultCalendar;  // a source's identifier
        // Folders whose changes call for a new look.
        std::vector<std::filesystem::path> watched;
    };

    static constexpr size_t maxItemBytes = 1u << 20;
    static constexpr size_t maxFileBytes = 16u << 20;
    static constexpr size_t maxCollections = 64;
    static constexpr size_t maxFiles = 20000;
    static constexpr size_t maxOccurrences = 5000;
    using Log = std::function<void(std::string line)>;

    // Where the calendars are. Any thread; blocking.
    static Found discover(const Places& places);
    // khal's config: its collections by name, and the default's name.
    struct KhalConfig {
        std::vector<std::pair<std::string, std::string>> calendars;  // name, path as written
        std::map<std::string, std::string> colors;
        std::set<std::string> readonly;
        std::optional<std::string> defaultCalendar;
    };
    static KhalConfig khalConfig(std::string_view text);
    // vdirsyncer's config: the paths of its filesystem storages, as written.
    static std::vector<std::string> vdirsyncerPaths(std::string_view text);

    // With `store`, its calendars besides the files (asked on the worker).
    IcsCalendar(rt::MainLoop& loop, Places places, Log log = {},
                std::unique_ptr<CalendarTexts> store = {});
    ~IcsCalendar() override;
    IcsCalendar(const IcsCalendar&) = delete;
    IcsCalendar& operator=(const IcsCalendar&) = delete;

    CalendarAuthorization authorizationStatus() const override {
        return CalendarAuthorization::fullAccess;
    }
    void requestFullAccess(AccessAnswer answer) override { answer(true); }
    void requestWriteOnlyAccess(AccessAnswer answer) override { answer(true); }
    std::vector<CalendarInfo> calendars() const override;
    std::vector<CalendarEvent> events(rt::WallTime from, rt::WallTime to) const override;
    std::optional<CalendarInfo> defaultCalendarForNewEvents() const override;
    // Writes the event as a new item of the default collection (a small
    // file, written whole and renamed into place).
    CalendarSaveResult save(const NewCalendarEvent& event) override;
    rt::Publisher<rt::Unit> storeChanged() const override { return changed_.publisher(); }

    // Looks at the files again now (off the main thread).
    void refresh();
    // For tests: refreshes answered so far.
    size_t refreshes() const { return refreshes_; }

private:
    using Events = std::shared_ptr<const std::vector<CalendarEvent>>;
    struct Result {
        Found found;
        Events events;
        bool eventsChanged = false;
        // Each as "file: what was cut".
        std::vector<std::string> cuts;
    };
    static Result read(const Places& places, const CalendarTexts::Texts& stored,
                       rt::WallTime from, rt::WallTime now, rt::WallTime to);
    void done(Result result);
    // Watches `folders` (and no others); whether a folder is newly watched.
    bool follow(const std::vector<std::filesystem::path>& folders);
    void soon();

    rt::MainLoop& loop_;
    Places places_;
    Log log_;
    Found found_;
    Events events_ = std::make_shared<const std::vector<CalendarEvent>>();
    std::set<std::string> told_;
    bool reading_ = false;
    bool again_ = false;
    size_t refreshes_ = 0;
    std::map<std::filesystem::path, std::unique_ptr<rt::FolderWatcher>> watchers_;
    // Before the queue: its worker asks the store until the queue is gone.
    std::unique_ptr<CalendarTexts> store_;
    rt::Subscription storeChanges_;
    rt::WorkItem debounce_;
    rt::Timer timer_;
    rt::Subject<rt::Unit> changed_;
    rt::SerialQueue queue_{"app.velkanotch.calendars"};
    rt::Lifetime lifetime_;
};

}  // namespace platform
