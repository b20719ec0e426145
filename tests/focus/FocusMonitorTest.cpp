/*
 * Checks how FocusMonitor turns the system's files into an active mode, a list of modes and
 * events. The first tests call its static readers on files or JSON directly. The fixture tests run
 * a whole monitor over a temporary home: they write a file, set off a read by recheck(), the timer
 * or the folder watch, let the read finish, and then compare access, active mode, events and log
 * lines. A read ends on the loop, so results may be checked only after settle() or runUntil().
 */
#include "focus/FocusMonitor.h"

#include <gtest/gtest.h>

#include "app/AppTestServices.h"
#include "focus/FocusFiles.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace focus {
namespace {

using namespace focustest;
using Mode = FocusMonitor::Mode;
using Language = FocusMonitor::Language;

// A system and an application in the same language.
const Language kEnglish{false, "Focus"};
// The first value says whether the system is Turkish, which puts the built-in name before the
// configured one. The second is the application's word for a mode that has no name at all; the two
// can differ, as a row below shows.
const Language kTurkish{true, "Odak"};

const char* kWork = "com.apple.focus.work";
const char* kPersonal = "com.apple.focus.personal";
const char* kSleep = "com.apple.sleep.sleep-mode";

TEST(FocusFilesReading, ActiveModeAcrossSystemVersions) {
    testsupport::TempHome home;
    FocusFiles files(home.path());
    struct Row {
        const char* name;
        json assertions;
        const char* active;  // nullptr: no Focus on
    };
    // The record with the highest start decides alone. Of 100, 200 and 150 the second wins; a
    // missing or textual start is 0 and loses to 1; on a tie the earlier record stays. If the
    // newest record (start 9) has no identifier, no mode is active, and the older one with start 1
    // does not step in.
    const Row rows[] = {
        {"no records", assertions({}), nullptr},
        {"one record", assertions({record(kWork, 100)}), kWork},
        {"newest wins",
         assertions({record(kWork, 100), record(kPersonal, 200), record(kSleep, 150)}), kPersonal},
        {"first of equal starts", assertions({record(kWork, 300), record(kPersonal, 300)}), kWork},
        {"timestamp nested deeper",
         assertions({record(kWork, 100, true), record(kSleep, 50, true)}), kWork},
        {"missing start counts as 0",
         assertions({json{{"assertionDetails", {{"assertionDetailsModeIdentifier", kWork}}}},
                     record(kSleep, 1)}),
         kSleep},
        {"start that is text counts as 0",
         assertions({json{{"assertionDetails", {{"assertionDetailsModeIdentifier", kWork}}},
                          {"assertionStartDateTimestamp", "soon"}},
                     record(kSleep, 1)}),
         kSleep},
        {"newest without identifier",
         assertions({record(kWork, 1), json{{"assertionStartDateTimestamp", 9}}}), nullptr},
        {"records at the top level (older layout)",
         json{{"storeAssertionRecords", {record(kSleep, 5)}}}, kSleep},
    };
    for (const auto& row : rows) {
        files.writeAssertions(row.assertions);
        // `ok` and `mode` are separate answers: a readable file without an active mode is ok with
        // an empty mode, while a file that can't be read is not ok. The monitor tests rely on this
        // difference, since only the second case means denied access.
        const auto read = FocusMonitor::readActiveMode(files.folder, kEnglish);
        ASSERT_TRUE(read.ok) << row.name << ": " << read.error;
        if (!row.active) {
            EXPECT_FALSE(read.mode) << row.name;
        } else {
            ASSERT_TRUE(read.mode) << row.name;
            EXPECT_EQ(read.mode->id, row.active) << row.name;
        }
    }

    // Without access (here: the file missing, or not JSON) the read fails.
    files.write("Assertions.json", "{not json");
    EXPECT_FALSE(FocusMonitor::readActiveMode(files.folder, kEnglish).ok);
    files.remove("Assertions.json");
    const auto missing = FocusMonitor::readActiveMode(files.folder, kEnglish);
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(missing.error.empty());
}

TEST(FocusFilesReading, ModesAreNamedBySystemLanguageConfigurationAndBuiltInTable) {
    apptest::AppTestServices services;
    services.useEnglish();
    // The reader is handed the inner "mode" object, not the wrapper with the triggers around it.
    // The rows point to these objects, so they must live as long as the table.
    const json work =
        configuration(kWork, "Deep Work", "laptopcomputer.trianglebadge", "systemRedColor")["mode"];
    const json emptyName = configuration(kPersonal, "", "", "notAColor")["mode"];
    const json custom =
        configuration("user.mode.42", "Yoga", "figure.run", "systemMintColor")["mode"];
    const json unknownTint = configuration("user.mode.7", "Piano", "", "chartreuse")["mode"];
    struct Row {
        const char* name;
        std::string id;
        const json* config;
        Language language;
        Mode expected;
    };
    // Each field has its own order of sources. For the Work mode the built-in symbol wins over the
    // configured "laptopcomputer.trianglebadge", but the configured red tint is taken. For a
    // user's own mode the configured symbol counts, with "moon.fill" and indigo where it is empty
    // or the tint is unknown. The alternate name is filled only when the built-in name has
    // displaced a configured one, as "İş" does with "Deep Work".
    const Row rows[] = {
        {"English system takes the configured name",
         kWork,
         &work,
         kEnglish,
         {kWork, "Deep Work", "briefcase.fill", ui::Color::red, std::nullopt}},
        {"Turkish system takes the built-in name, keeps the other",
         kWork,
         &work,
         kTurkish,
         {kWork, "İş", "briefcase.fill", ui::Color::red, "Deep Work"}},
        {"empty name counts as unnamed, unknown tint as none",
         kPersonal,
         &emptyName,
         kEnglish,
         {kPersonal, "Personal", "person.fill", ui::Color::purple, std::nullopt}},
        {"user's own mode",
         "user.mode.42",
         &custom,
         kTurkish,
         {"user.mode.42", "Yoga", "figure.run", ui::Color::mint, std::nullopt}},
        {"user's own mode with an unknown tint",
         "user.mode.7",
         &unknownTint,
         kEnglish,
         {"user.mode.7", "Piano", "moon.fill", ui::Color::indigo, std::nullopt}},
        {"unknown without configuration",
         "user.mode.9",
         nullptr,
         kEnglish,
         {"user.mode.9", "Focus", "moon.fill", ui::Color::indigo, std::nullopt}},
        {"unknown without configuration follows the language handed in",
         "user.mode.9",
         nullptr,
         kTurkish,
         {"user.mode.9", "Odak", "moon.fill", ui::Color::indigo, std::nullopt}},
        {"unknown without configuration takes the application's text, not the system's",
         "user.mode.9",
         nullptr,
         Language{false, "Odak"},
         {"user.mode.9", "Odak", "moon.fill", ui::Color::indigo, std::nullopt}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(FocusMonitor::mode(row.id, row.config, row.language), row.expected) << row.name;
}

TEST(FocusFilesReading, ModeListIsDedupedAndOrdered) {
    testsupport::TempHome home;
    FocusFiles files(home.path());
    EXPECT_TRUE(FocusMonitor::readModes(files.folder, kEnglish).empty());
    // An array under a different key is used because it keeps its order, whereas configurations()
    // builds an object, whose keys nlohmann::json sorts. It also shows that the modes are found
    // without the usual "data" and "modeConfigurations" around them.
    files.writeConfigurations(
        json{{"list",
              {configuration("user.b", "Bee"), configuration(kWork, "Work"),
               configuration("user.a", "Ant"), configuration(kWork, "Second Work"),
               configuration("com.apple.donotdisturb.mode.default", "DND"),
               json{{"mode", {{"name", "no identifier"}}}}}}});
    std::vector<std::string> ids, names;
    for (const auto& m : FocusMonitor::readModes(files.folder, kEnglish)) {
        ids.push_back(m.id);
        names.push_back(m.name);
    }
    // Six entries give four modes: the one without an identifier is dropped and the second Work is
    // ignored in favour of the first. Do Not Disturb and Work move to the front although "user.b"
    // precedes both in the file; the user's own modes keep their file order, "user.b" before
    // "user.a".
    EXPECT_EQ(ids, (std::vector<std::string>{"com.apple.donotdisturb.mode.default", kWork, "user.b",
                                             "user.a"}));
    EXPECT_EQ(names[1], "Work");
}

class FocusMonitorTest : public ::testing::Test {
protected:
    FocusMonitorTest() {
        // A static call, so what it resets is not tied to one monitor and has to be cleared for
        // each test. The first test below expects the line about the file's keys at the front of
        // its log.
        FocusMonitor::resetDebugged();
        files.writeConfigurations(
            configurations({configuration(kWork, "Work"), configuration(kPersonal, "Personal")}));
    }
    // Runs the read in flight (on its worker) to its end.
    void settle() {
        // A failed ASSERT leaves only this function; the calling test runs on with the read
        // unfinished.
        ASSERT_TRUE(loop.runUntil([&] { return !monitor.reading(); }));
    }
    // Replaces the whole file with one record or none, so the mode set before is gone. Each record
    // gets a later start than the last: 1, 2, 3 and so on.
    void setActive(std::optional<std::string> id) {
        files.writeAssertions(id ? assertions({record(*id, ++clock)}) : assertions({}));
    }

    // First: it installs the process's log services, which `services` replaces.
    testsupport::LogTail log;
    // Owns the temporary home that `files` and `monitor` both use, so it has to be built before
    // them.
    apptest::AppTestServices services;
    // A Turkish system, before the monitor picks its default modes.
    bool turkish = (services.loadLanguage("tr", {"tr-TR"}), true);
    rt::VirtualLoop loop;
    FocusFiles files{services.home.path()};
    FocusMonitor monitor{loop, services.home.path()};
    std::vector<FocusMonitor::Event> events;
    // Declared after `events` and `monitor`, and so destroyed before either of them.
    rt::Subscription sub =
        monitor.events.sink([this](const FocusMonitor::Event& e) { events.push_back(e); });
    double clock = 0;
};

TEST_F(FocusMonitorTest, FirstReadIsSilentThenChangesSendOffAndOn) {
    setActive(std::nullopt);
    monitor.start();
    settle();
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::granted);
    EXPECT_TRUE(monitor.hasRead());
    EXPECT_FALSE(*monitor.active);
    EXPECT_TRUE(events.empty());
    ASSERT_EQ(monitor.modes->size(), 2u);
    // configurations() sorts by identifier, which puts Personal before Work in the file, yet Work
    // comes first here: the order of built-in modes is the monitor's own.
    EXPECT_EQ(monitor.modes->at(0).name, "İş");
    EXPECT_EQ(monitor.modes->at(0).alternateName, "Work");

    setActive(kWork);
    // Five seconds are enough for the timer to start a read; settle() then waits for its result.
    // The later steps use recheck() to read at once.
    loop.advance(std::chrono::seconds(5));
    settle();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, FocusMonitor::Event::Kind::on);
    EXPECT_EQ(events[0].mode.name, "İş");

    setActive(kPersonal);
    monitor.recheck();
    settle();
    // A direct change from Work to Personal sends two events in this order, off for the old mode
    // and on for the new one, which takes the count from 1 to 3.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1], FocusMonitor::Event::off(events[0].mode));
    EXPECT_EQ(events[2].kind, FocusMonitor::Event::Kind::on);
    EXPECT_EQ(events[2].mode.id, kPersonal);

    setActive(std::nullopt);
    monitor.recheck();
    settle();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].kind, FocusMonitor::Event::Kind::off);

    // Reading the same state again sends nothing.
    monitor.recheck();
    settle();
    EXPECT_EQ(events.size(), 4u);

    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak: dosyalar okunuyor; şu an kapalı"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak: İş açık"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "odak: kapandı"), lines.end());
    // rfind() with position 0 can match only at the start, so this compares the beginning of the
    // line and leaves its rest open. The count of 0 records comes from the empty file of the first
    // read.
    EXPECT_EQ(lines.front().rfind(
                  "odak dosyası: anahtarlar [\"data\", \"header\"], kayıt 0, Odaklar []", 0),
              0u);
}

TEST_F(FocusMonitorTest, LosingAndRegainingAccessLogsOnceEachAndWatchesOnce) {
    setActive(kWork);
    monitor.start();
    settle();
    EXPECT_TRUE(monitor.watching());
    ASSERT_TRUE(*monitor.active);

    // With the file gone, two reads fail, one from recheck() and one after 5 s, but the log line
    // for it is expected only once.
    files.remove("Assertions.json");  // as when Full Disk Access is taken away
    monitor.recheck();
    settle();
    loop.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::denied);
    EXPECT_TRUE(*monitor.active);  // the last state stays
    EXPECT_TRUE(events.empty());

    setActive(kWork);
    loop.advance(std::chrono::seconds(5));
    settle();
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::granted);
    // The new record has a later start, 2 instead of 1, but the same mode as the state kept during
    // the loss, so no event is sent. Events follow a change of mode, not of record.
    EXPECT_TRUE(events.empty());

    const auto lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "odak: Odak dosyaları okunamadı (Tam Disk Erişimi gerekli)"),
              1);
    // Once for the first read and once for the return of access.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "odak: dosyalar okunuyor; şu an İş (com.apple.focus.work)"),
              2);
}

// A file nested far deeper than any the system writes once ended the process
// at every start. Deep assertions read as "not JSON": access denied, no
// event; deep configurations as a missing file: the built-in names.
TEST_F(FocusMonitorTest, ADeeplyNestedFileIsNotJson) {
    setActive(kWork);
    monitor.start();
    settle();
    ASSERT_TRUE(*monitor.active);
    // The brackets are balanced, so the text is well-formed JSON and only its depth can be the
    // reason to reject it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    files.write("Assertions.json", deep);
    monitor.recheck();
    settle();
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::denied);
    EXPECT_TRUE(events.empty());

    // The assertions are made readable again first, so that the configurations are the only bad
    // file in the next read. Access depends on the assertion file alone and comes back as granted.
    setActive(kWork);
    files.write("ModeConfigurations.json", deep);
    monitor.recheck();
    settle();
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::granted);
    ASSERT_TRUE(*monitor.active);
    EXPECT_EQ((*monitor.active)->id, kWork);
}

TEST(FocusMonitorFind, FindsInDocumentOrderAtAnyDepth) {
    nlohmann::json tree = {{"a", {{"mode", 1}, {"b", {{"mode", 2}}}}}};
    // Builds the deep branch from the outside in: each turn puts an array with one null in place
    // of the current null and steps into it, until the last null becomes the object with 3. A
    // recursive search would need 100000 nested calls to get there.
    nlohmann::json* at = &tree["c"];
    for (int i = 0; i < 100000; ++i) {
        *at = nlohmann::json::array({nullptr});
        at = &(*at)[0];
    }
    *at = {{"mode", 3}};
    // An object's own match comes before those inside its members: 1 precedes 2 although the
    // sorted keys place "b" before "mode".
    EXPECT_EQ(FocusMonitor::find("mode", tree), (std::vector<nlohmann::json>{1, 2, 3}));
}

TEST_F(FocusMonitorTest, FolderChangesAreReadWithoutWaitingForTheTimer) {
    setActive(std::nullopt);
    monitor.start();
    // The first read has to be over before the mode changes. If it found Work already on, it would
    // take that as the starting state and send no event.
    settle();
    setActive(kWork);  // written by rename into the watched folder
    ASSERT_TRUE(loop.runUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].mode.id, kWork);
}

TEST_F(FocusMonitorTest, OverriddenMonitorReadsNothing) {
    setActive(kWork);
    // Set before start(), so that not even the first read takes place. The 6 s further down go
    // past the 5 s after which the timer would read.
    monitor.overridden = true;
    monitor.start();
    monitor.recheck();
    EXPECT_FALSE(monitor.reading());
    loop.advance(std::chrono::seconds(6));
    EXPECT_EQ(*monitor.access, FocusMonitor::Access::unknown);
    // Until a list was read, the modes are the two defaults.
    ASSERT_EQ(monitor.modes->size(), 2u);
    // The files on disk also hold two modes, Work and Personal, so the count alone would not tell
    // them from the defaults; the name does. It is Turkish because the language was loaded before
    // the monitor was built.
    EXPECT_EQ(monitor.modes->at(0).name, "Rahatsız Etme");
}

TEST(FocusMonitorSettings, OpensTheSystemPanes) {
    platform::SimWorkspace workspace;
    FocusMonitor::openFocusSettings(workspace);
    FocusMonitor::openFullDiskAccessSettings(workspace);
    ASSERT_EQ(workspace.calls().size(), 2u);
    EXPECT_EQ(workspace.calls()[0].arguments[0],
              "x-apple.systempreferences:com.apple.Focus-Settings.extension");
    EXPECT_EQ(workspace.calls()[1].arguments[0],
              "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
}

TEST_F(FocusMonitorTest, AnOwnModeWithoutANameIsNamedInTheApplicationsLanguage) {
    struct Row {
        const char* name;
        const char* app;
        const char* system;
        const char* expected;
    };
    const Row rows[] = {{"Turkish interface, English system", "tr", "en-US", "Odak"},
                        {"English interface, Turkish system", "en", "tr-TR", "Focus"}};
    files.writeConfigurations(configurations({configuration(kWork, "Work")}));
    // The configurations do not list this mode, so its name can only come from the language handed
    // to the read.
    setActive("user.mode.9");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        services.loadLanguage(row.app, {row.system});
        // The second row reads the same identifier again, so the name going from "Odak" to "Focus"
        // shows that the active mode is refreshed even when it has not changed. The monitor is not
        // started here; recheck() reads without it.
        monitor.recheck();
        settle();
        ASSERT_TRUE(monitor.active->has_value());
        EXPECT_EQ((*monitor.active)->name, row.expected);
    }
}

}  // namespace
}  // namespace focus
