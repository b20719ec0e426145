// GNOME's calendars through the real Evolution Data Server: its source
// registry and calendar factory on a private bus with a home of the test's
// own, local calendars in it, events added and removed through a calendar
// client as GNOME Calendar does, and the calendar files beside them; and a
// bus without the server, or with one that never answers.
#include "platform/desktop/calendar/EdsCalendars.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/desktop/bus/Bus.h"
#include "platform/desktop/calendar/CalendarServer.h"
#include "platform/desktop/calendar/IcsCalendar.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/PrivateBus.h"
#include "support/services/PrivateCalendarServer.h"
#include "support/TestEnv.h"

#if VELKA_HAVE_EDS
#include <libecal/libecal.h>
#include <libedataserver/libedataserver.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
// The server's library leaves small blocks behind inside GLib, which has no
// frame pointers: only a full unwind reaches the library's frame that the
// leak checker's suppressions name. This program only: it is slower.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::calendarText;
using testsupport::icsTime;
using testsupport::PrivateCalendarServer;

// Generous: the server starts its backends on first use, on a loaded machine.
constexpr auto kLimit = std::chrono::seconds(60);

std::string vevent(const std::string& uid, const std::string& title,
                   std::chrono::system_clock::time_point start, const std::string& extra = {}) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:" + icsTime(start) + "\r\nDTSTART:" +
           icsTime(start) + "\r\nDTEND:" + icsTime(start + 30min) + "\r\nSUMMARY:" + title + "\r\n" +
           extra + "END:VEVENT\r\n";
}

// The occurrences titled `title` in the calendar's whole range.
std::vector<CalendarEvent> titled(const IcsCalendar& calendar, const std::string& title) {
    const auto now = std::chrono::system_clock::now();
    std::vector<CalendarEvent> out;
    for (auto& e : calendar.events(now - 72h, now + 24h * 40))
        if (e.title == title) out.push_back(std::move(e));
    return out;
}

class EdsCalendarsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!EdsCalendars::built()) GTEST_SKIP() << "built without Evolution Data Server";
        if (!bus.ok()) GTEST_SKIP() << bus.problem();
        places = {home.path(), home.path() / ".config", home.path() / ".local/share"};
    }

    bool waitFor(const std::function<bool()>& done) { return loop.runUntil(done, kLimit); }

    testsupport::TempHome home;
    testsupport::PrivateBus bus;
    // The server's clients in this process (the store's and the test's own)
    // meet it on the private bus only.
    testsupport::ScopedEnv session{"DBUS_SESSION_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv system{"DBUS_SYSTEM_BUS_ADDRESS", bus.address()};
    testsupport::ScopedEnv settings{"GSETTINGS_BACKEND", std::string("memory")};
    testsupport::ScopedCoreApp app;
    rt::QtMainLoop loop;
    IcsCalendar::Places places;
};

#if VELKA_HAVE_EDS

// The test's own calendar client, as GNOME Calendar writes through it.
class Client {
public:
    explicit Client(const std::string& uid) {
        GError* error = nullptr;
        registry_ = e_source_registry_new_sync(nullptr, &error);
        if (!registry_) {
            fail(error);
            return;
        }
        ESource* source = e_source_registry_ref_source(registry_, uid.c_str());
        if (!source) {
            problem_ = "no source " + uid;
            return;
        }
        client_ = E_CAL_CLIENT(
            e_cal_client_connect_sync(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, 30, nullptr, &error));
        g_object_unref(source);
        if (!client_) fail(error);
    }
    ~Client() {
        if (client_) g_object_unref(client_);
        if (registry_) g_object_unref(registry_);
    }
    const std::string& problem() const { return problem_; }

    bool add(const std::string& event) {
        ICalComponent* component = i_cal_component_new_from_string(event.c_str());
        if (!component) return false;
        GError* error = nullptr;
        const bool made = e_cal_client_create_object_sync(client_, component, E_CAL_OPERATION_FLAG_NONE,
                                                          nullptr, nullptr, &error);
        g_object_unref(component);
        if (!made) fail(error);
        return made;
    }
    bool remove(const std::string& uid) {
        GError* error = nullptr;
        const bool removed = e_cal_client_remove_object_sync(client_, uid.c_str(), nullptr, E_CAL_OBJ_MOD_ALL,
                                                             E_CAL_OPERATION_FLAG_NONE, nullptr, &error);
        if (!removed) fail(error);
        return removed;
    }

private:
    void fail(GError* error) {
        problem_ = error && error->message ? error->message : "failed";
        g_clear_error(&error);
    }
    ESourceRegistry* registry_ = nullptr;
    ECalClient* client_ = nullptr;
    std::string problem_;
};

TEST_F(EdsCalendarsTest, AMeetingInTheServersCalendarIsListedAndItsChangesFollow) {
    // Whole seconds, as the calendar's text keeps them.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::string link = "https://meet.example.com/abc-defg-hij";
    PrivateCalendarServer::addLocalCalendar(
        places.configHome, places.dataHome, "team", "Team", "#ff0000",
        calendarText(vevent("review@test", "Design review", now + 1h, "DESCRIPTION:Join " + link + "\r\n") +
                  // A daily standup: expanded here, over the range shown.
                  vevent("standup@test", "Standup", now - 24h * 30, "RRULE:FREQ=DAILY\r\n") +
                  vevent("far@test", "Far off", now + 24h * 90) +
                  // In Tokyo's time (nine hours ahead all year), as GNOME
                  // Calendar writes an event in the user's zone.
                  "BEGIN:VEVENT\r\nUID:lunch@test\r\nDTSTAMP:" + icsTime(now) +
                  "\r\nDTSTART;TZID=Asia/Tokyo:" + icsTime(now + 2h + 9h).substr(0, 15) +
                  "\r\nDTEND;TZID=Asia/Tokyo:" + icsTime(now + 3h + 9h).substr(0, 15) +
                  "\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n"));
    // Evolution's own calendar is the server's too: listed once, not again from its file.
    const auto system = places.dataHome / "evolution" / "calendar" / "system";
    fs::create_directories(system);
    std::ofstream(system / "calendar.ics") << calendarText(vevent("dentist@test", "Dentist", now + 3h));
    if (auto problem = PrivateCalendarServer::start(bus); !problem.empty()) GTEST_SKIP() << problem;

    IcsCalendar calendar(loop, places, {}, EdsCalendars::start(loop));
    ASSERT_TRUE(waitFor([&] { return !titled(calendar, "Design review").empty(); }));
    const auto review = titled(calendar, "Design review");
    ASSERT_EQ(review.size(), 1u);
    EXPECT_NE(review[0].notes.value_or("").find(link), std::string::npos);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(review[0].start - now).count(), 3600);
    ASSERT_TRUE(review[0].calendar);
    EXPECT_EQ(review[0].calendar->title, "Team");
    EXPECT_EQ(review[0].calendar->color, (CalendarColor{1, 0, 0}));
    // Two days back to a month ahead, each day once.
    const auto standups = titled(calendar, "Standup");
    EXPECT_GE(standups.size(), 32u);
    EXPECT_LE(standups.size(), 34u);
    EXPECT_TRUE(titled(calendar, "Far off").empty());
    const auto lunch = titled(calendar, "Lunch");
    ASSERT_EQ(lunch.size(), 1u);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(lunch[0].start - now).count(), 2 * 3600);
    ASSERT_TRUE(waitFor([&] { return !titled(calendar, "Dentist").empty(); }));
    EXPECT_EQ(titled(calendar, "Dentist").size(), 1u);
    std::vector<std::string> names;
    for (const auto& c : calendar.calendars()) names.push_back(c.title);
    EXPECT_NE(std::find(names.begin(), names.end(), "Team"), names.end());

    // An event added through the server is heard, and one removed goes.
    Client client("team");
    ASSERT_EQ(client.problem(), "");
    ASSERT_TRUE(client.add(vevent("retro@test", "Retro", now + 2h))) << client.problem();
    EXPECT_TRUE(waitFor([&] { return !titled(calendar, "Retro").empty(); }));
    ASSERT_TRUE(client.remove("review@test")) << client.problem();
    EXPECT_TRUE(waitFor([&] { return titled(calendar, "Design review").empty(); }));
    EXPECT_EQ(titled(calendar, "Retro").size(), 1u);
}

TEST_F(EdsCalendarsTest, AnEventOverItsCapIsLeftOutAndToldOnce) {
    const auto now = std::chrono::system_clock::now();
    PrivateCalendarServer::addLocalCalendar(places.configHome, places.dataHome, "team", "Team", "#00ff00",
                                            calendarText(vevent("small@test", "Small", now + 1h)));
    if (auto problem = PrivateCalendarServer::start(bus); !problem.empty()) GTEST_SKIP() << problem;
    std::vector<std::string> told;
    IcsCalendar calendar(loop, places, [&](std::string line) { told.push_back(std::move(line)); },
                         EdsCalendars::start(loop));
    ASSERT_TRUE(waitFor([&] { return !titled(calendar, "Small").empty(); }));

    Client client("team");
    ASSERT_EQ(client.problem(), "");
    // Notes of more than a megabyte (folded, as the server keeps them).
    std::string notes = "DESCRIPTION:";
    for (size_t i = 0; i < EdsCalendars::maxComponentBytes / 70 + 1000; ++i) notes += std::string(70, 'x') + "\r\n ";
    notes += "x\r\n";
    ASSERT_TRUE(client.add(vevent("huge@test", "Huge", now + 2h, notes))) << client.problem();
    ASSERT_TRUE(client.add(vevent("after@test", "After", now + 3h))) << client.problem();
    ASSERT_TRUE(waitFor([&] { return !titled(calendar, "After").empty(); }));
    EXPECT_TRUE(titled(calendar, "Huge").empty());
    EXPECT_EQ(titled(calendar, "Small").size(), 1u);
    const auto cap = std::count_if(told.begin(), told.end(), [](const std::string& line) {
        return line.find("team: events over") != std::string::npos;
    });
    EXPECT_EQ(cap, 1) << testing::PrintToString(told);
}

// The server's store is started only once the server is on the bus: until
// then Evolution's own file is read, as without a server; when the server
// comes, its calendars are read through it, that file among them.
TEST_F(EdsCalendarsTest, TheServersStoreStartsWhenTheServerComes) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    PrivateCalendarServer::addLocalCalendar(places.configHome, places.dataHome, "team", "Team", "#ff0000",
                                            calendarText(vevent("review@test", "Design review", now + 1h)));
    const auto system = places.dataHome / "evolution" / "calendar" / "system";
    fs::create_directories(system);
    std::ofstream(system / "calendar.ics") << calendarText(vevent("dentist@test", "Dentist", now + 3h));
    const auto fromFile = [](const std::vector<CalendarEvent>& events) {
        return events.size() == 1 && events[0].calendar && events[0].calendar->identifier.starts_with("evolution:");
    };

    dbus::Bus session{loop, dbus::BusKind::session, bus.address()};
    auto owned = std::make_unique<CalendarServer>(loop, session, places.configHome);
    const CalendarServer& server = *owned;
    IcsCalendar calendar(loop, places, {}, std::move(owned));
    ASSERT_TRUE(waitFor([&] { return fromFile(titled(calendar, "Dentist")); }));
    EXPECT_FALSE(server.following());
    EXPECT_TRUE(titled(calendar, "Design review").empty());

    if (auto problem = PrivateCalendarServer::start(bus); !problem.empty()) GTEST_SKIP() << problem;
    ASSERT_TRUE(waitFor([&] { return titled(calendar, "Design review").size() == 1; }));
    EXPECT_TRUE(server.following());
    ASSERT_TRUE(waitFor([&] {
        const auto dentist = titled(calendar, "Dentist");
        return dentist.size() == 1 && !fromFile(dentist);
    })) << testing::PrintToString(titled(calendar, "Dentist").size());
}

// A busy calendar in the server's own system calendar: 100,000 events 20 s
// apart around now (about 4,320 a day), and a meeting 3 minutes ahead. The
// server's first answer is the day around now, so the meeting comes before
// the rest; the cap keeps the events nearest now; and Evolution's file is
// never read beside the server.
TEST_F(EdsCalendarsTest, ABusyCalendarShowsTheNearestEventsFirstAndOnlyThroughTheServer) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    constexpr int kEvents = 100000;
    constexpr auto kApart = 20s;
    const auto first = now - kApart * (kEvents / 2);
    std::string events;
    events.reserve(size_t(kEvents) * 140);
    for (int i = 0; i < kEvents; ++i) {
        const auto start = first + kApart * i;
        const std::string at = icsTime(start);
        events += "BEGIN:VEVENT\r\nUID:busy-" + std::to_string(i) + "@test\r\nDTSTAMP:" + at +
                  "\r\nDTSTART:" + at + "\r\nDTEND:" + icsTime(start + 10s) + "\r\nSUMMARY:Busy\r\nEND:VEVENT\r\n";
    }
    events += vevent("meeting@test", "Meeting", now + 3min);
    const auto system = places.dataHome / "evolution" / "calendar" / "system";
    fs::create_directories(system);
    std::ofstream(system / "calendar.ics") << calendarText(events);
    events = {};
    if (auto problem = PrivateCalendarServer::start(bus); !problem.empty()) GTEST_SKIP() << problem;

    std::vector<std::string> told;
    auto store = EdsCalendars::start(loop);
    auto* eds = store.get();
    IcsCalendar calendar(loop, places, [&](std::string line) { told.push_back(std::move(line)); },
                         std::move(store));
    // How many events the server's first answer holding the meeting held,
    // and whether anything ever came from the file instead.
    std::optional<size_t> handedAtFirst;
    auto handed = eds->changed().sink([&](const rt::Unit&) {
        if (handedAtFirst) return;
        for (const auto& text : eds->texts().calendars) {
            if (text.text.find("SUMMARY:Meeting") == std::string::npos) continue;
            size_t events = 0;
            for (size_t at = text.text.find("BEGIN:VEVENT"); at != std::string::npos;
                 at = text.text.find("BEGIN:VEVENT", at + 1))
                ++events;
            handedAtFirst = events;
        }
    });
    bool fromFile = false;
    auto read = calendar.storeChanged().sink([&](const rt::Unit&) {
        for (const auto& e : calendar.events(now - 72h, now + 24h * 40))
            if (e.calendar && e.calendar->identifier.starts_with("evolution:")) fromFile = true;
    });
    const auto nextDay = [&] { return calendar.events(now, now + 24h).size(); };
    const auto cut = [&] {
        return std::count_if(told.begin(), told.end(), [](const std::string& line) {
            return line.find("the nearest now kept") != std::string::npos;
        });
    };
    // 4,320 in the next day, the meeting among them, once the cap has cut;
    // less those that ended while a slow machine (the sanitizers) read them.
    const auto ended = [&] { return size_t((std::chrono::system_clock::now() - now) / kApart) + 1; };
    EXPECT_TRUE(waitFor([&] { return nextDay() + ended() >= 4320 && cut() > 0; }))
        << nextDay() << " " << testing::PrintToString(told);
    ASSERT_TRUE(handedAtFirst);
    // A window around now, not the cap's worth: the day, unless this
    // thread looked only after the server had sent more.
    EXPECT_LT(*handedAtFirst, EdsCalendars::maxComponents);
    EXPECT_FALSE(fromFile);
    EXPECT_EQ(titled(calendar, "Meeting").size(), 1u);
    EXPECT_EQ(cut(), 1) << testing::PrintToString(told);
}

#endif

// Without a server: the files as before, Evolution's own read from its file.
// A server that never answers holds nothing back, nor the end; nor does a
// server whose library's settings cannot be found (GLib would end the
// process as the library starts).
struct AbsentCase {
    const char* name;
    bool silentServer;
    // The server's settings schemas not found (XDG_DATA_DIRS elsewhere).
    bool noSchemas = false;
};

void PrintTo(const AbsentCase& c, std::ostream* out) { *out << c.name; }

class EdsCalendarsAbsent : public EdsCalendarsTest, public testing::WithParamInterface<AbsentCase> {};

TEST_P(EdsCalendarsAbsent, TheFilesAreReadAsBeforeAndNothingWaits) {
    const auto now = std::chrono::system_clock::now();
    const auto work = places.dataHome / "calendars" / "work";
    fs::create_directories(work);
    std::ofstream(work / "call.ics") << calendarText(vevent("call@test", "Call", now + 1h));
    const auto system = places.dataHome / "evolution" / "calendar" / "system";
    fs::create_directories(system);
    std::ofstream(system / "calendar.ics") << calendarText(vevent("dentist@test", "Dentist", now + 3h));
    if (GetParam().silentServer) {
        // Owns the registry's name and never reads a message.
        bus.start({"/usr/bin/python3", "-c",
                   "import dbus, time\n"
                   "bus = dbus.SessionBus()\n"
                   "bus.request_name('" + std::string(PrivateCalendarServer::sourcesName) + "')\n"
                   "time.sleep(600)\n"});
        if (!bus.waitForOwner(PrivateCalendarServer::sourcesName)) GTEST_SKIP() << "python3-dbus missing";
    }

    std::optional<testsupport::ScopedEnv> dataDirs;
    if (GetParam().noSchemas) {
        if (auto problem = PrivateCalendarServer::start(bus); !problem.empty()) GTEST_SKIP() << problem;
        fs::create_directories(home.path() / "data");
        dataDirs.emplace("XDG_DATA_DIRS", (home.path() / "data").string());
    }
    const auto started = std::chrono::steady_clock::now();
    {
        auto store = EdsCalendars::start(loop);
        ASSERT_TRUE(store);
        auto* eds = store.get();
        IcsCalendar calendar(loop, places, {}, std::move(store));
        // Evolution's file once the store has found no server (at once
        // without one; a silent one is given a few seconds).
        ASSERT_TRUE(waitFor([&] { return !titled(calendar, "Dentist").empty(); }));
        EXPECT_EQ(titled(calendar, "Call").size(), 1u);
        EXPECT_EQ(titled(calendar, "Dentist").size(), 1u);
        EXPECT_FALSE(eds->texts().serving);
    }
    // The silent server's answer is waited for 25 s at the bus; not here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

INSTANTIATE_TEST_SUITE_P(Table, EdsCalendarsAbsent,
                         testing::Values(AbsentCase{"NoServerOnTheBus", false},
                                         AbsentCase{"AServerThatNeverAnswers", true},
                                         AbsentCase{"NoSettingsSchemas", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
