/*
 * The tests drive the notification monitor against an SQLite file in a temporary home, on a
 * virtual clock. In the fixture, deliver adds a record and marks the files as changed, tick moves
 * the clock by one poll, and published items and log lines are collected for comparison. The
 * central rule is that the first read after start only notes the highest record id; later polls
 * publish what lies above that mark. Further tests decode single rows into items and call the
 * static reads, which need no running monitor.
 */
#include "notifications/NotificationMonitor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "NotificationDb.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

using platform::PlistValue;
using testsupport::NotificationDb;
using testsupport::PlistFormat;
using testsupport::RecordSpec;
using Access = NotificationMonitor::Access;

// Both lines are compared word for word. This one says that the database could not be opened and
// Full Disk Access is needed, the next that it is being read.
constexpr const char* openFailedLine =
    "bildirimler: veritabanı açılamadı (Tam Disk Erişimi gerekli)";
constexpr const char* readingLine = "bildirimler: veritabanı okunuyor";

// monitor sits behind a pointer so that a test can destroy it in the middle of a delivery. loop,
// store and logLines are declared before it because it is built from them. db starts empty, so a
// test that has not called makeDb runs without a database file.
class MonitorTest : public ::testing::Test {
protected:
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    std::vector<std::string> logLines;
    NotificationStore store{[this] { return StorePlace{{26, 0, 0}, home.path(), std::nullopt}; }};
    std::unique_ptr<NotificationMonitor> monitor = std::make_unique<NotificationMonitor>(
        loop, store, [this](const std::string& line) { logLines.push_back(line); });
    std::vector<NotificationMonitor::Item> arrived;
    rt::Subscription arrivals =
        monitor->arrived.sink([this](const auto& item) { arrived.push_back(item); });
    std::unique_ptr<NotificationDb> db;

    void makeDb(NotificationDb::Journal journal = NotificationDb::Journal::rollback) {
        db = std::make_unique<NotificationDb>(NotificationDb::pathUnder(home.path()), journal);
    }
    // A record dated `age` seconds before the current wall time.
    int64_t deliver(RecordSpec r = {}, double age = 1) {
        // The default age of 1 second lies well inside the sixty second limit, so a record that
        // stays away does so for another reason. A date set by the caller is kept.
        if (!r.date) r.date = testsupport::referenceSeconds(loop.wallNow()) - age;
        const auto id = db->add(r);
        db->touch();
        return id;
    }
    void tick() { loop.advance(NotificationMonitor::pollInterval); }
    std::vector<int64_t> arrivedIDs() const {
        std::vector<int64_t> ids;
        for (const auto& i : arrived) ids.push_back(i.id);
        return ids;
    }
};

TEST_F(MonitorTest, FirstReadOnlyNotesWhereTheDatabaseStands) {
    makeDb();
    deliver();
    deliver();
    // start reads at once, so access is known before the first tick. Both records are young enough
    // to publish, but their ids lie at or below the mark taken here.
    monitor->start();
    EXPECT_EQ(monitor->access.value(), Access::granted);
    tick();
    EXPECT_TRUE(arrived.empty());
    EXPECT_EQ(logLines, std::vector<std::string>{readingLine});
}

TEST_F(MonitorTest, PublishesNewRecordsInIdOrderOnTheNextPoll) {
    makeDb();
    deliver();
    monitor->start();
    const auto a = deliver({.title = "a"});
    const auto b = deliver({.title = "b"});
    const auto c = deliver({.title = "c"});
    EXPECT_TRUE(arrived.empty());  // nothing before the timer fires
    tick();
    EXPECT_EQ(arrivedIDs(), (std::vector<int64_t>{a, b, c}));
    ASSERT_EQ(arrived.size(), 3u);
    EXPECT_EQ(arrived[0].title, "a");
    EXPECT_EQ(arrived[0].bundleID, "com.example.chat");

    const auto d = deliver({.title = "d"});
    tick();
    EXPECT_EQ(arrivedIDs(), (std::vector<int64_t>{a, b, c, d}));
}

TEST_F(MonitorTest, PublishesOnlyRecordsYoungerThanSixtySeconds) {
    struct Case {
        const char* name;
        std::optional<double> age;  // none: the record has no date
        bool published;
    };
    // The limit is strict: 59.5 passes and 60 does not. A negative age is a date in the future, so
    // -1e300 is published and 1e300 is not. NaN is refused, while a record with no date gets the
    // time of decoding and counts as new.
    const Case cases[] = {
        {"just delivered", 0, true},
        {"59.5 s old", 59.5, true},
        {"exactly 60 s old", 60, false},
        {"an hour old", 3600, false},
        {"dated in the future", -30, true},
        {"dated beyond any clock", -1e300, true},
        {"dated before any clock", 1e300, false},
        {"dated NaN", std::numeric_limits<double>::quiet_NaN(), false},
        {"without a date", std::nullopt, true},
    };
    makeDb();
    monitor->start();
    std::vector<std::string> expected;
    // Ages are measured from this instant, so the clock must not move before the read. A tick
    // would add a poll interval to each of them and blur the cases close to the limit.
    const double now = testsupport::referenceSeconds(loop.wallNow());
    for (const auto& c : cases) {
        RecordSpec r{.title = c.name};
        if (c.age) r.date = now - *c.age;
        db->add(r);
        if (c.published) expected.push_back(c.name);
    }
    db->touch();
    monitor->recheck();  // polls at once, at the same wall time
    std::vector<std::string> titles;
    for (const auto& i : arrived) titles.push_back(i.title);
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(arrived.back().date, loop.wallNow());  // no date: the time of decoding
}

TEST_F(MonitorTest, RecordsInEveryPropertyListFormAndSkippedOnesAmongThem) {
    makeDb();
    monitor->start();
    const auto bin = deliver({.title = "binary"});
    const auto xml = deliver({.title = "xml", .format = PlistFormat::xml});
    deliver({.app = "COM.SPOTIFY.CLIENT", .title = "ignored"});
    deliver({.title = std::nullopt});
    const auto ascii =
        deliver({.title = "ascii", .format = PlistFormat::openStep});  // no date in this form
    db->addData(db->appID("x"), {'n', 'o', 'p', 'e', '#'});
    db->touch();
    tick();
    EXPECT_EQ(arrivedIDs(), (std::vector<int64_t>{bin, xml, ascii}));
}

TEST_F(MonitorTest, WaitsForTheDatabaseFilesToChange) {
    makeDb();
    monitor->start();
    db->add({.date = testsupport::referenceSeconds(loop.wallNow())});
    // The record is in the table, but the poll first compares how the files look and finds no
    // reason to read. The record is not lost: after a touch, the next poll finds its id above the
    // mark.
    db->restamp();  // the files look as they did at the last read
    tick();
    tick();
    EXPECT_TRUE(arrived.empty());
    db->touch();
    tick();
    EXPECT_EQ(arrived.size(), 1u);
}

TEST_F(MonitorTest, SeesWritesThatAreStillInTheWriteAheadLog) {
    makeDb(NotificationDb::Journal::wal);
    // Without automatic checkpoints the record stays in the log and the main file keeps its old
    // content. A monitor that watched only the main file would see no change.
    db->exec("PRAGMA wal_autocheckpoint=0");
    monitor->start();
    const auto id = db->add({.date = testsupport::referenceSeconds(loop.wallNow())});
    db->touchLogOnly();
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{id});
}

TEST_F(MonitorTest, AccessFollowsTheDatabaseWithOneLogLinePerChange) {
    std::vector<Access> seen;
    auto sub = monitor->access.sink([&](Access a) { seen.push_back(a); });

    monitor->start();  // no database file yet
    tick();
    EXPECT_EQ(monitor->access.value(), Access::denied);
    EXPECT_EQ(logLines, std::vector<std::string>{openFailedLine});

    makeDb();  // readable, no record yet: that is access too
    tick();
    EXPECT_EQ(monitor->access.value(), Access::granted);
    const auto first = deliver();
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{first});

    db->exec("DROP TABLE record");  // the maximum query fails: denied, silently, every poll
    db->touch();
    tick();
    tick();
    EXPECT_EQ(monitor->access.value(), Access::denied);

    db.reset();
    std::filesystem::remove(NotificationDb::pathUnder(home.path()));
    tick();  // already denied: no second line

    EXPECT_EQ(logLines, (std::vector<std::string>{openFailedLine, readingLine}));
    // Traced by call: subscribing gives unknown, start gives denied, and the tick after it
    // nothing, as a missing file is reported only on a change. makeDb and a tick give granted.
    // With the table dropped, each of the two ticks publishes denied again; the last tick, with
    // the file gone, adds nothing.
    EXPECT_EQ(seen, (std::vector<Access>{Access::unknown, Access::denied, Access::granted,
                                         Access::denied, Access::denied}));
}

TEST_F(MonitorTest, AnEmptyTableCountsAsReadableAndItsFirstRecordsArePublished) {
    makeDb();
    monitor->start();
    EXPECT_EQ(monitor->access.value(), Access::granted);
    // The empty table has counted as a complete first read. Otherwise the tick below would be the
    // first read and would swallow this record.
    const auto id = deliver();
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{id});
}

TEST_F(MonitorTest, AfterRecordsAreDeletedLaterOnesCountFromTheLowerId) {
    makeDb();
    for (int i = 0; i < 5; ++i) deliver();
    monitor->start();
    // The highest id falls from 5 to 3, and the next tick must take over that lower mark. The next
    // row then gets 3 + 1 = 4; measured against the old mark of 5 it would not be published.
    db->exec("DELETE FROM record WHERE rec_id >= 4");
    db->touch();
    tick();
    EXPECT_TRUE(arrived.empty());
    const auto id = deliver();
    EXPECT_EQ(id, 4);
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{4});
}

TEST_F(MonitorTest, RecordsDeliveredWhileStoppedAreNotPublished) {
    makeDb();
    monitor->start();
    monitor->stop();
    EXPECT_FALSE(monitor->isRunning());
    deliver();
    // At the second start the record is 1 + 10 = 11 seconds old, still young enough to publish. It
    // stays away because that start sets the mark anew, above it.
    loop.advance(std::chrono::seconds(10));
    monitor->start();
    tick();
    EXPECT_TRUE(arrived.empty());
    const auto id = deliver();
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{id});
}

TEST_F(MonitorTest, StartAfterARecheckWhileStoppedStillTakesItsOwnFirstRead) {
    makeDb();
    monitor->recheck();  // as the Full Disk Access guide does, monitor not running
    EXPECT_EQ(monitor->access.value(), Access::granted);
    // start has to read even though recheck has just done so. If it relied on the files having
    // changed, the tick below would become the first read and take the new record for an old one.
    monitor->start();  // the files have not changed since the recheck
    const auto id = deliver();
    tick();
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{id});
}

TEST_F(MonitorTest, RecordsOfAFetchThatStoppedBusyAreReadOnTheNextPoll) {
    makeDb();
    monitor->start();
    const auto id = deliver();

    // Hold the database while the next poll reads the maximum: access drops.
    db->exec("BEGIN EXCLUSIVE");
    // In rollback mode an exclusive transaction shuts out readers, so this poll fails as busy. The
    // next part needs the denied state too: only from there is granted a change that subscribers
    // hear about.
    tick();
    EXPECT_EQ(monitor->access.value(), Access::denied);
    db->exec("COMMIT");

    // Let the maximum through, then hold the database again before the fetch:
    // the change to granted falls between the two statements.
    bool holding = false;
    // The subscriber runs inside the poll, between its two statements, and the flag keeps it from
    // opening a second transaction.
    auto grab = monitor->access.publisher().dropFirst().sink([&](Access a) {
        if (a == Access::granted && !holding) {
            db->exec("BEGIN EXCLUSIVE");
            holding = true;
        }
    });
    tick();
    ASSERT_TRUE(holding);
    EXPECT_TRUE(arrived.empty());
    grab.cancel();
    db->exec("COMMIT");

    // The busy fetch must leave the mark where it was and must not note the files as read, or the
    // record would be skipped for good.
    tick();  // no file change since, yet the poll reads again
    EXPECT_EQ(arrivedIDs(), std::vector<int64_t>{id});
    tick();
    EXPECT_EQ(arrived.size(), 1u);  // and only once
}

TEST_F(MonitorTest, StopEndsThePolling) {
    makeDb();
    monitor->start();
    EXPECT_TRUE(monitor->isRunning());
    monitor->stop();
    deliver();
    loop.advance(std::chrono::seconds(30));
    EXPECT_TRUE(arrived.empty());
}

TEST_F(MonitorTest, ASubscriberThatDestroysTheMonitorEndsTheDeliveries) {
    makeDb();
    monitor->start();
    deliver();
    deliver();
    // Two records are waiting when the subscriber destroys the monitor that is calling it. After
    // the first delivery the poll must notice this and use nothing of the monitor again, so calls
    // stays at 1.
    int calls = 0;
    auto killer = monitor->arrived.sink([&](const auto&) {
        ++calls;
        arrivals.cancel();
        monitor.reset();
    });
    tick();
    EXPECT_EQ(calls, 1);
}

// ---- Decoding one row ---------------------------------------------------------

struct DecodeCase {
    const char* name;
    std::function<PlistValue(const std::string& readable)> record;
    std::optional<NotificationMonitor::Item> expected;  // id 7, date as given below
};

constexpr double fixedDate = 790000000.0;

PlistValue rec(PlistValue::Dictionary req, PlistValue::Dictionary extra = {}) {
    PlistValue::Dictionary root{
        {"app", "com.Example.Mail"}, {"date", fixedDate}, {"req", std::move(req)}};
    // An entry in extra replaces the one of the same name, so a "req" given there as a string
    // takes the place of the request dictionary, while app and date stay.
    for (auto& [k, v] : extra) root.insert_or_assign(k, v);
    return root;
}

NotificationMonitor::Item expectedItem(std::string title, std::string subtitle = "",
                                       std::string body = "",
                                       std::optional<std::string> image = std::nullopt) {
    return {7,
            "com.Example.Mail",
            std::move(title),
            std::move(subtitle),
            std::move(body),
            dateFromReference(fixedDate),
            std::move(image)};
}

TEST(NotificationItem, DecodingRules) {
    testsupport::TempHome home;
    const std::string readable = (home.path() / "picture.png").string();
    // The temporary stream closes at the end of the statement, so the file is complete when the
    // cases run. Its content is no real picture: decoding a record only needs a path that can be
    // read.
    std::ofstream(readable) << "png";
    const std::string missing = (home.path() / "gone.png").string();
    using D = PlistValue::Dictionary;
    using A = PlistValue::Array;

    const DecodeCase cases[] = {
        {"title only",
         [](auto&) {
             return rec(D{{"titl", "Hi"}});
         },
         expectedItem("Hi")},
        {"all three texts",
         [](auto&) {
             return rec(D{{"titl", "T"}, {"subt", "S"}, {"body", "B"}});
         },
         expectedItem("T", "S", "B")},
        {"subtitle only",
         [](auto&) {
             return rec(D{{"subt", "S"}});
         },
         expectedItem("", "S")},
        {"texts all empty",
         [](auto&) {
             return rec(D{{"titl", ""}, {"body", ""}});
         },
         std::nullopt},
        {"a text that is no string",
         [](auto&) {
             // A text of the wrong type counts as empty and does not spoil the record as long as
             // another text is left.
             return rec(D{{"titl", int64_t{5}}, {"body", "B"}});
         },
         expectedItem("", "", "B")},
        {"integer date",
         [](auto&) {
             return rec(D{{"titl", "T"}}, D{{"date", int64_t{790000000}}});
         },
         expectedItem("T")},
        {"no request",
         [](auto&) {
             return PlistValue(D{{"app", "com.Example.Mail"}});
         },
         std::nullopt},
        {"request not a dictionary",
         [](auto&) {
             return rec(D{}, D{{"req", "x"}});
         },
         std::nullopt},
        {"no app",
         [](auto&) {
             return PlistValue(D{{"req", D{{"titl", "T"}}}});
         },
         std::nullopt},
        {"app not a string",
         [](auto&) {
             return rec(D{{"titl", "T"}}, D{{"app", int64_t{1}}});
         },
         std::nullopt},
        {"ignored app in other case",
         [](auto&) {
             return rec(D{{"titl", "T"}}, D{{"app", "Com.Apple.Music"}});
         },
         std::nullopt},
        {"our own notifications",
         [](auto&) {
             return rec(D{{"titl", "T"}}, D{{"app", "app.velkanotch.velkanotch"}});
         },
         std::nullopt},
        {"root is an array", [](auto&) { return PlistValue(A{"com.Example.Mail"}); }, std::nullopt},
        {"first readable attachment",
         [&](auto& ok) {
             return rec(D{{"titl", "T"}, {"atta", A{D{{"pat", missing}}, D{}, D{{"pat", ok}}}}});
         },
         expectedItem("T", "", "", readable)},
        {"no readable attachment",
         [&](auto&) {
             return rec(D{{"titl", "T"}, {"atta", A{D{{"pat", missing}}}}});
         },
         expectedItem("T")},
        {"attachments not all dictionaries",
         [&](auto& ok) {
             // One entry that is no dictionary voids the whole array, so not even the readable
             // path before it is used.
             return rec(D{{"titl", "T"}, {"atta", A{D{{"pat", ok}}, "x"}}});
         },
         expectedItem("T")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto format : {PlistFormat::binary, PlistFormat::xml}) {
            SqlRow row;
            row.set("rec_id", int64_t{7});
            row.set("data", testsupport::encode(c.record(readable), format));
            EXPECT_EQ(NotificationMonitor::item(row, rt::WallTime{}), c.expected);
        }
    }
}

TEST(NotificationItem, RowsThatAreNoRecords) {
    // This data decodes, so in the first two cases the id alone is the reason that no item comes
    // back. An absent value below leaves its column out of the row.
    const auto good = testsupport::recordData({});
    struct Case {
        const char* name;
        std::optional<SqlValue> recID;
        std::optional<SqlValue> data;
    };
    const Case cases[] = {
        {"no rec_id", std::nullopt, good},
        {"rec_id as text", std::string("7"), good},
        {"data as text", int64_t{7}, std::string("bplist00")},
        {"no data", int64_t{7}, std::nullopt},
        {"zero-length blob", int64_t{7}, std::vector<uint8_t>{}},
        {"not a property list", int64_t{7}, std::vector<uint8_t>{0xde, 0xad, 0xbe, 0xef}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SqlRow row;
        if (c.recID) row.set("rec_id", *c.recID);
        if (c.data) row.set("data", *c.data);
        EXPECT_FALSE(NotificationMonitor::item(row, rt::WallTime{}));
    }
}

// ---- Static reads ------------------------------------------------------------------

class StaticReads : public ::testing::Test {
protected:
    testsupport::TempHome home;
    NotificationStore store{[this] { return StorePlace{{15, 0, 0}, home.path(), std::nullopt}; }};
    const rt::WallTime now = rt::VirtualLoop::defaultWallStart();
};

TEST_F(StaticReads, WithoutADatabaseRecentIsAbsentAndKnownAppsEmpty) {
    // No value means that the database could not be read. A readable one gives a list, if only an
    // empty one, as the limit of 0 shows in the next test.
    EXPECT_FALSE(NotificationMonitor::recent(store, 30, {}, now));
    EXPECT_TRUE(NotificationMonitor::knownApps(store).empty());
}

TEST_F(StaticReads, RecentIsNewestFirstWithoutAgeLimitAndLeavesOutMutedApps) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    const auto old = db.add({.app = "com.a", .title = "old", .date = 0});
    db.add({.app = "com.Muted", .title = "muted"});
    db.add({.app = "com.spotify.client", .title = "ignored"});
    db.addData(db.appID("com.a"), {1, 2, 3});
    const auto newest = db.add({.app = "com.b", .title = "new"});

    // The muted set holds lower case while the record says com.Muted, so the match must ignore
    // case.
    auto items = NotificationMonitor::recent(store, 30, {"com.muted"}, now);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ((*items)[0].id, newest);
    EXPECT_EQ((*items)[1].id, old);
    EXPECT_EQ((*items)[1].date, dateFromReference(0));

    EXPECT_EQ(NotificationMonitor::recent(store, 1, {}, now)->size(), 1u);
    EXPECT_TRUE(NotificationMonitor::recent(store, 0, {}, now)->empty());
}

TEST_F(StaticReads, RecentLooksAtThreeTimesTheLimitOnly) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    const auto older = db.add({.app = "com.a"});
    db.add({.app = "com.a"});
    for (int i = 0; i < 5; ++i) db.add({.app = "com.muted"});
    // Of the 6 newest records 5 are muted; the two older ones are not read.
    auto items = NotificationMonitor::recent(store, 2, {"com.muted"}, now);
    // The ids run from older to older + 6, and a limit of 2 reads 2 * 3 = 6 rows, down to older +
    // 1. Muted ones are taken out after that, which leaves one item though two were allowed.
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].id, older + 1);
}

TEST_F(StaticReads, KnownAppsAreTheNewestPosterOfEachAppFirst) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    db.add({.app = "com.first"});
    db.add({.app = "com.second"});
    db.add({.app = "com.first"});  // now the most recent
    db.add({.app = "COM.Apple.Music"});
    db.add({.app = "com.broken"});
    db.addData(db.appID("com.broken"), {0});  // its newest record does not decode
    // A second app row for the same bundle id gives a second entry.
    db.exec("INSERT INTO app (identifier) VALUES ('com.second-again')");
    // This must be read before the next insert, since SQLite keeps only the rowid of the last one.
    const auto again = sqlite3_last_insert_rowid(db.handle());
    db.addData(again, testsupport::recordData({.app = "com.second"}));

    // Each app row gives one entry, ordered by its newest record. The name comes from the record,
    // not from the app table, so com.second-again does not appear. com.broken is left out although
    // its older record decodes, because only the newest one counts.
    EXPECT_EQ(NotificationMonitor::knownApps(store),
              (std::vector<std::string>{"com.second", "com.first", "com.second"}));
}

}  // namespace
}  // namespace notifications
