/*
 * Lays out calendar folders and tool configs in a temporary home and checks what IcsCalendar
 * finds, reads, follows and saves there. Tests of a running calendar build it on a virtual loop
 * and wait for the first refresh, or for the events themselves, before judging the result. File
 * notices arrive in real time while the calendar's timers follow the loop's clock, so waits for a
 * change alternate runUntil with advance. The config parsers and discover are also tested
 * directly, without a loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "platform/desktop/calendar/IcsCalendar.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = VELKA_PLATFORM_FIXTURES;

// Writes in place and closes the file before returning. Tests use it to prepare folders before a
// calendar runs; later changes go through rt::writeFileAtomic.
void writeCalendarFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Keeps the order of the sources, so comparing titles checks the order of discovery as well.
std::vector<std::string> titles(const std::vector<IcsCalendar::Source>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.info.title);
    return out;
}

class IcsCalendarTest : public ::testing::Test {
protected:
    // Config and data folders both lie inside the temporary home, which keeps the machine's own
    // calendars out of the results.
    void SetUp() override {
        places = {home.path(), home.path() / ".config", home.path() / ".local/share"};
    }

    testsupport::TempHome home;
    IcsCalendar::Places places;
};

TEST(IcsCalendarConfigs, ReadKhalAndVdirsyncerConservatively) {
    // The path under `[locale]` must not be taken for a calendar's. Quotes around the color are
    // dropped, while `~` and `*` stay as written, to be resolved during discovery.
    const auto khal = IcsCalendar::khalConfig(
        "# khal\n[calendars]\n  [[home]]\n    path = ~/.local/share/khal/calendars/home/\n"
        "    color = '#ff0000'\n  [[shared]]\n    path = ~/.calendars/shared/*\n"
        "    type = discover\n    readonly = True\n[locale]\n  path = /ignored\n"
        "[default]\ndefault_calendar = home\n");
    EXPECT_EQ(khal.calendars,
              (std::vector<std::pair<std::string, std::string>>{
                  {"home", "~/.local/share/khal/calendars/home/"},
                  {"shared", "~/.calendars/shared/*"}}));
    EXPECT_EQ(khal.colors.at("home"), "#ff0000");
    EXPECT_EQ(khal.readonly, std::set<std::string>{"shared"});
    EXPECT_EQ(khal.defaultCalendar, "home");

    // Only a filesystem storage of `.ics` items counts. The status path, the `.vcf` contacts and
    // the remote storage, which has no folder, are all left out.
    EXPECT_EQ(IcsCalendar::vdirsyncerPaths(
                  "[general]\nstatus_path = \"~/.vdirsyncer/status/\"\n"
                  "[storage cal_local]\ntype = \"filesystem\"\npath = \"~/vdir/\"\n"
                  "fileext = \".ics\"\n[storage contacts]\ntype = \"filesystem\"\n"
                  "path = \"~/contacts/\"\nfileext = \".vcf\"\n[storage cal_remote]\n"
                  "type = \"caldav\"\nurl = \"https://example.com/\"\n"),
              std::vector<std::string>{"~/vdir/"});
}

TEST_F(IcsCalendarTest, FindsTheCalendarsWhereTheToolsKeepThem) {
    // `odd` has a relative path and gives no calendar, so it is missing from the titles below. The
    // `*` of `shared` stands for the folders in `.calendars`, which is how `team` gets its own
    // title.
    writeCalendarFile(places.configHome / "khal" / "config",
          "[calendars]\n[[home]]\npath = ~/.local/share/khal/calendars/home\ncolor = #ff0000\n"
          "[[shared]]\npath = $HOME/.calendars/*\nreadonly = True\n[[odd]]\npath = relative/cal\n"
          "[default]\ndefault_calendar = home\n");
    writeCalendarFile(places.configHome / "vdirsyncer" / "config",
          "[storage mine]\ntype = \"filesystem\"\npath = \"~/vdir\"\nfileext = \".ics\"\n");
    writeCalendarFile(places.dataHome / "khal" / "calendars" / "home" / "a.ics", "");
    writeCalendarFile(home.path() / ".calendars" / "team" / "b.ics", "");
    // The vdirsyncer path is the parent of its collections. `work` holds no item and is found all
    // the same, titled by its displayname file without the line end. `.hidden` beside it is passed
    // over.
    writeCalendarFile(home.path() / "vdir" / "work" / "displayname", "Work stuff\n");
    writeCalendarFile(home.path() / "vdir" / "work" / "color", "#00ff00\n");
    fs::create_directories(home.path() / "vdir" / ".hidden");
    writeCalendarFile(places.dataHome / "calendars" / "personal" / "c.ics", "");
    writeCalendarFile(places.dataHome / "evolution" / "calendar" / "system" / "calendar.ics", "");

    const auto found = IcsCalendar::discover(places);
    // khal's calendars come first, then vdirsyncer's, those of the data folder and Evolution's
    // file. The indexes below depend on this order.
    EXPECT_EQ(titles(found.sources),
              (std::vector<std::string>{"home", "team", "Work stuff", "personal", "Personal"}));
    ASSERT_EQ(found.sources.size(), 5u);
    // Color parts run from 0 to 1, so `#ff0000` becomes 1, 0, 0.
    EXPECT_EQ(found.sources[0].info.color, (CalendarColor{1, 0, 0}));
    EXPECT_EQ(found.sources[2].info.color, (CalendarColor{0, 1, 0}));
    EXPECT_TRUE(found.sources[0].writable);
    EXPECT_FALSE(found.sources[1].writable) << "khal's read-only calendar";
    // Evolution keeps the whole calendar in one file instead of a folder with a file for each
    // item.
    EXPECT_FALSE(found.sources[4].vdir);
    EXPECT_FALSE(found.sources[4].writable) << "Evolution's file belongs to its server";
    // The config names the default by its section, `home`; discovery turns that into the
    // identifier of the source.
    EXPECT_EQ(found.defaultCalendar, found.sources[0].info.identifier);
}

TEST_F(IcsCalendarTest, ListsTheEventsFollowsChangesAndSavesToTheDefault) {
    const auto work = places.dataHome / "calendars" / "work";
    fs::create_directories(work);
    fs::copy_file(kFixtures / "ics" / "weekly.ics", work / "standup.ics");
    // 2026-01-05 09:00 UTC, during the first standup of the year.
    rt::VirtualLoop loop;
    IcsCalendar calendar(loop, places);
    int changes = 0;
    auto counting = calendar.storeChanged().sink([&](const rt::Unit&) { ++changes; });
    ASSERT_TRUE(loop.runUntil([&] { return calendar.refreshes() >= 1; }));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(calendar.authorizationStatus(), CalendarAuthorization::fullAccess);
    bool granted = false;
    calendar.requestFullAccess([&](bool g) { granted = g; });
    // The answer is given within the call, as the loop does not run in between.
    EXPECT_TRUE(granted);

    const auto now = loop.wallNow();
    // The range starts at 08:00 UTC and so takes in the standup of 08:30 to 09:00. The later
    // range, 10:00 to 11:00, has nothing in it.
    auto events = calendar.events(now - std::chrono::hours(1), now + std::chrono::hours(24));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Standup");
    EXPECT_EQ(events[0].calendar->title, "work");
    EXPECT_EQ(calendar.events(now + std::chrono::hours(1), now + std::chrono::hours(2)).size(), 0u);

    // Another program adds an event: heard through the folder.
    const std::string item =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:call\r\n"
        "DTSTART:20260105T091000Z\r\nDTEND:20260105T093000Z\r\nSUMMARY:Call\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n";
    ASSERT_TRUE(rt::writeFileAtomic(work / "call.ics", item));
    // Each round waits up to 50 ms of real time for file notices, then moves the calendar's clock
    // by half a second. A hundred rounds are 50 seconds of its time, well short of the 10-minute
    // look, so only a notice can bring the change in time.
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 100 && !done(); ++i) {
            loop.runUntil(done, std::chrono::milliseconds(50));
            loop.advance(rt::seconds(0.5));
        }
        return done();
    };
    // The count must be exactly 2, so a single write that raised several changes could run past it
    // and fail here.
    ASSERT_TRUE(until([&] { return changes == 2; }));
    EXPECT_EQ(calendar.events(now - std::chrono::hours(1), now + std::chrono::hours(1)).size(), 2u);

    // `work` is the only calendar in this home, and it serves as the default without any khal
    // config.
    ASSERT_EQ(calendar.defaultCalendarForNewEvents()->title, "work");
    const auto saved = calendar.save({"Dentist", false, now + std::chrono::hours(3),
                                      now + std::chrono::hours(4)});
    EXPECT_TRUE(saved.saved) << saved.error;
    // The saved event is looked up only after a third change has been announced, as for an item
    // from another program.
    ASSERT_TRUE(until([&] { return changes == 3; }));
    events = calendar.events(now + std::chrono::hours(3), now + std::chrono::hours(4));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].title, "Dentist");
}

// A sync that writes while the calendars are first read: the item lands
// after the read has listed its collection and before the collection is
// watched, and is still seen at once, not at the next 10-minute look.
TEST_F(IcsCalendarTest, AnItemWrittenDuringTheFirstReadIsSeenAtOnce) {
    const auto work = places.dataHome / "calendars" / "work";
    fs::create_directories(work);
    fs::copy_file(kFixtures / "ics" / "weekly.ics", work / "standup.ics");
    const int notify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(notify, 0);
    // This event comes when a file opened only for reading is closed, which shows that the reader
    // is done with an item. The watch has to exist before the calendar is built, or the close
    // could be missed.
    ASSERT_GE(::inotify_add_watch(notify, work.c_str(), IN_CLOSE_NOWRITE), 0);
    rt::VirtualLoop loop;
    // The first read starts here and goes on without the loop, which the wait below never runs.
    IcsCalendar calendar(loop, places);

    // The reader lists a collection before it reads its items: once it has
    // closed the one item, the listing is behind it.
    bool itemRead = false;
    for (int i = 0; i < 100 && !itemRead; ++i) {
        pollfd p{notify, POLLIN, 0};
        // A timeout or an interrupted poll uses up one of the 100 tries, so the wait ends after
        // about five seconds.
        if (::poll(&p, 1, 50) <= 0) continue;
        // Room for one record with the longest possible name, so that read can return at least
        // one. The alignment is needed because records are read in place.
        alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
        // The descriptor does not block, so reading goes on until nothing is queued. One read may
        // bring several records.
        for (ssize_t n; (n = ::read(notify, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // A record about the folder itself has no name and a `len` of 0, so `len` is
                // checked before the name is read.
                if (event->len && std::string(event->name) == "standup.ics") itemRead = true;
                // `len` counts the name with its padding, so this step lands on the next record.
                at += sizeof(inotify_event) + event->len;
            }
    }
    ::close(notify);
    ASSERT_TRUE(itemRead) << "the first read never opened the item";
    ASSERT_TRUE(rt::writeFileAtomic(work / "call.ics",
                                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:call\r\n"
                                    "DTSTART:20260105T091000Z\r\nDTEND:20260105T093000Z\r\n"
                                    "SUMMARY:Call\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));

    const auto now = loop.wallNow();
    // Between 08:00 and 10:00 UTC lie the standup and, once it has been seen, the call at 09:10:
    // two events.
    auto count = [&] {
        return calendar.events(now - std::chrono::hours(1), now + std::chrono::hours(1)).size();
    };
    // Ten seconds of the calendar's time, far short of its 10-minute look.
    for (int i = 0; i < 20 && count() < 2; ++i) {
        loop.runUntil([&] { return count() == 2; }, std::chrono::milliseconds(100));
        loop.advance(rt::seconds(0.5));
    }
    EXPECT_EQ(count(), 2u);
}

// One hundred small files, each an event every minute and sixty single
// ones in the next hour, beside a file whose time zone recurs every second:
// the total stays under the cap, each cut is logged once, and a single
// meeting, there from the start or written later, is kept.
TEST_F(IcsCalendarTest, ManyBusyFilesKeepUnderTheCapAndLeaveRoomForOneMeeting) {
    const auto busy = places.dataHome / "calendars" / "busy";
    // The minutely rule has no end. Over the 33 days asked for below it gives 33 * 1440 = 47,520
    // events in each file, more than 4.7 million for the hundred.
    for (int i = 0; i < 100; ++i) {
        std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:tick-" +
                           std::to_string(i) +
                           "\r\nDTSTART:20251201T000000Z\r\nDTEND:20251201T000030Z\r\n"
                           "RRULE:FREQ=MINUTELY\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n";
        for (int minute = 0; minute < 60; ++minute) {
            char event[256];
            // Takes the file number once and the minute three times: an event of 30 seconds at
            // 09:MM, with a UID of its own. The text is little over 100 characters, so the buffer
            // has room.
            std::snprintf(event, sizeof event,
                          "BEGIN:VEVENT\r\nUID:once-%d-%d\r\nDTSTART:20260105T09%02d00Z\r\n"
                          "DTEND:20260105T09%02d30Z\r\nSUMMARY:Tick\r\nEND:VEVENT\r\n",
                          i, minute, minute, minute);
            text += event;
        }
        writeCalendarFile(busy / ("tick-" + std::to_string(i) + ".ics"), text + "END:VCALENDAR\r\n");
    }
    // `Review` comes from this fixture and must survive the cutting of its zone's rule.
    fs::copy_file(kFixtures / "ics" / "zone-every-second.ics", busy / "zone.ics");
    const auto work = places.dataHome / "calendars" / "work";
    // 20 January is 15 days ahead, inside the 31 days asked for, but later than thousands of ticks
    // that compete for the same room.
    writeCalendarFile(work / "planning.ics",
                      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:planning\r\n"
                      "DTSTART:20260120T100000Z\r\nDTEND:20260120T110000Z\r\nSUMMARY:Planning\r\n"
                      "END:VEVENT\r\nEND:VCALENDAR\r\n");
    rt::VirtualLoop loop;
    std::vector<std::string> logged;
    IcsCalendar calendar(loop, places, [&](std::string line) { logged.push_back(line); });
    // A hundred files take a while under the sanitizers on a loaded machine.
    ASSERT_TRUE(loop.runUntil([&] { return calendar.refreshes() >= 1; }, std::chrono::seconds(120)));
    const auto now = loop.wallNow();
    // Asks the calendar again on each call, so it also sees what a later refresh brings.
    auto titled = [&](const char* title) {
        auto all = calendar.events(now - std::chrono::hours(48), now + std::chrono::hours(24 * 31));
        return std::count_if(all.begin(), all.end(), [&](auto& e) { return e.title == title; });
    };
    auto all = calendar.events(now - std::chrono::hours(48), now + std::chrono::hours(24 * 31));
    EXPECT_LE(all.size(), IcsCalendar::maxOccurrences);
    // A calendar that kept under the cap by dropping the busy files altogether would fail here.
    EXPECT_GT(all.size(), IcsCalendar::maxOccurrences / 2);
    EXPECT_EQ(titled("Planning"), 1);
    EXPECT_EQ(titled("Review"), 1);
    // What is kept of the busy files is what is on and next, not the past.
    EXPECT_GT(std::count_if(all.begin(), all.end(),
                            [&](auto& e) { return e.title == "Tick" && e.start >= now; }),
              1000);
    EXPECT_THAT(logged, testing::Contains(testing::HasSubstr("each file keeps its share")));
    EXPECT_THAT(logged, testing::Contains(testing::HasSubstr("tick-7.ics: recurrences stopped")));
    EXPECT_THAT(logged, testing::Contains(testing::HasSubstr("zone.ics: ")));
    // The refresh after the next write cuts the same files again and must add no line to this
    // count.
    const size_t told = logged.size();

    ASSERT_TRUE(rt::writeFileAtomic(work / "call.ics",
                                    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:call\r\n"
                                    "DTSTART:20260105T091000Z\r\nDTEND:20260105T093000Z\r\n"
                                    "SUMMARY:Call\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"));
    // At most 240 rounds: two minutes of real waiting, and two minutes of the calendar's time,
    // still short of its 10-minute look.
    for (int i = 0; i < 240 && titled("Call") == 0; ++i) {
        loop.runUntil([&] { return titled("Call") == 1; }, std::chrono::milliseconds(500));
        loop.advance(rt::seconds(0.5));
    }
    EXPECT_EQ(titled("Call"), 1);
    EXPECT_EQ(titled("Planning"), 1);
    EXPECT_EQ(logged.size(), told) << "the same cuts are told again";
}

TEST_F(IcsCalendarTest, WithoutAWritableCalendarNothingIsSaved) {
    writeCalendarFile(places.dataHome / "evolution" / "calendar" / "system" / "calendar.ics",
          "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    rt::VirtualLoop loop;
    IcsCalendar calendar(loop, places);
    ASSERT_TRUE(loop.runUntil([&] { return calendar.refreshes() >= 1; }));
    // Evolution's file is the only calendar here. It is listed but cannot be written to, so there
    // is no default and save reports failure.
    EXPECT_EQ(calendar.calendars().size(), 1u);
    EXPECT_EQ(calendar.defaultCalendarForNewEvents(), std::nullopt);
    const auto now = loop.wallNow();
    EXPECT_FALSE(calendar.save({"Dentist", false, now, now + std::chrono::hours(1)}).saved);
}

}  // namespace
}  // namespace platform
