/*
 * Checks where the store looks for the notification database and how it reads it. The location is
 * a pure function of the system version and two folders, so it is tested on made-up paths. The
 * other tests write a database with NotificationDb, open a second connection through the store and
 * look at the rows that come back. A query reports through its complete flag whether the statement
 * ran to its end, so a failure can be told from an empty result.
 */
#include "notifications/NotificationStore.h"

#include <gtest/gtest.h>

#include "NotificationDb.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

using testsupport::NotificationDb;

TEST(NotificationStore, DatabaseLocationByTheSystemVersion) {
    struct Case {
        const char* name;
        platform::OperatingSystemVersion version;
        std::optional<std::filesystem::path> perUser;
        std::optional<std::string> expected;
    };
    // The border lies at 15.0: from there on the path under home is used even when a per-user
    // folder is given, as in the second case. Before it the per-user folder is needed, and an
    // empty path counts as none, since joining onto it would give a relative path.
    const Case cases[] = {
        {"15.0 and later: under home",
         {15, 0, 0},
         std::nullopt,
         "/h/Library/Group Containers/group.com.apple.usernoted/db2/db"},
        {"26",
         {26, 0, 0},
         "/per/user",
         "/h/Library/Group Containers/group.com.apple.usernoted/db2/db"},
        {"earlier: per-user folder",
         {14, 7, 2},
         "/per/user",
         "/per/user/com.apple.notificationcenter/db2/db"},
        {"earlier without a per-user folder", {14, 7, 2}, std::nullopt, std::nullopt},
        {"earlier with an empty per-user folder",
         {13, 0, 0},
         std::filesystem::path(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto url = NotificationStore::databaseURL(StorePlace{c.version, "/h", c.perUser});
        // An assertion and not an expectation, because the line below dereferences c.expected
        // whenever there is a url.
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->string(), *c.expected);
        }
    }
}

class StoreOnDisk : public ::testing::Test {
protected:
    testsupport::TempHome home;
    NotificationStore store{[this] { return StorePlace{{26, 0, 0}, home.path(), std::nullopt}; }};
};

TEST_F(StoreOnDisk, OpenFailsWhileTheFileIsMissingEvenThoughItsFolderIsNotThere) {
    EXPECT_FALSE(store.open());
    EXPECT_FALSE(std::filesystem::exists(home.path() / "Library"));  // nothing was created
}

// sqlite3_db_readonly gives 1 for a read-only database, 0 for a writable one and -1 for an unknown
// name, so the test compares with 1 and not with true.
TEST_F(StoreOnDisk, OpensReadOnly) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    auto conn = store.open();
    ASSERT_TRUE(conn);
    EXPECT_EQ(sqlite3_db_readonly(conn.get(), "main"), 1);
    EXPECT_FALSE(
        NotificationStore::query(conn.get(), "INSERT INTO app (identifier) VALUES ('x')").complete);
}

TEST_F(StoreOnDisk, RowValuesByStorageClass) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    auto conn = store.open();
    ASSERT_TRUE(conn);
    auto result =
        NotificationStore::query(conn.get(),
                                 "SELECT 7 AS i, 1.5 AS f, 'ab' || char(0) || 'cd' AS t, x'' AS "
                                 "empty, x'00ff' AS b, NULL AS n, 1 AS dup, 2 AS dup");
    ASSERT_TRUE(result.complete);
    ASSERT_EQ(result.rows.size(), 1u);
    const auto& row = result.rows[0];
    EXPECT_EQ(*row.integer("i"), 7);
    EXPECT_EQ(std::get<double>(*row.find("f")), 1.5);
    EXPECT_EQ(*row.text("t"), "ab");  // text ends at a NUL
    // SQLite hands out a null pointer for a blob of length zero, so the reader has to go by the
    // column type; otherwise an empty blob would look like a missing value.
    ASSERT_TRUE(row.blob("empty"));
    EXPECT_TRUE(row.blob("empty")->empty());
    EXPECT_EQ(*row.blob("b"), (std::vector<uint8_t>{0x00, 0xff}));
    EXPECT_FALSE(row.find("n"));        // null: absent
    EXPECT_EQ(*row.integer("dup"), 2);  // the later column wins
    // Eight columns are selected: the null one is left out and the two named dup share one entry,
    // which leaves six.
    EXPECT_EQ(row.size(), 6u);
}

TEST_F(StoreOnDisk, MaximumOfAnEmptyTableIsARowWithoutValue) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    auto conn = store.open();
    // An aggregate without GROUP BY gives one row even over no records, so callers have to test
    // the value and not the number of rows.
    auto rows = NotificationStore::rows(conn.get(), "SELECT max(rec_id) AS last FROM record");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_FALSE(rows[0].find("last"));
}

TEST_F(StoreOnDisk, AStatementThatFailsGivesNoRows) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    auto conn = store.open();
    auto result = NotificationStore::query(conn.get(), "SELECT * FROM no_such_table");
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(result.rows.empty());
}

TEST_F(StoreOnDisk, BindsIntegerParameters) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    for (int i = 0; i < 5; ++i) db.addData(db.appID("a"), {1});
    auto conn = store.open();
    const int64_t params[] = {2, 4};
    // The ids are 1 to 5. With ?1 = 2 exclusive and ?2 = 4 inclusive, 3 and 4 remain; swapped
    // parameters would give no row.
    auto rows = NotificationStore::rows(
        conn.get(), "SELECT rec_id FROM record WHERE rec_id > ?1 AND rec_id <= ?2 ORDER BY rec_id",
        params);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(*rows[0].integer("rec_id"), 3);
    EXPECT_EQ(*rows[1].integer("rec_id"), 4);
}

TEST_F(StoreOnDisk, ReadsRecordsStillInTheWriteAheadLog) {
    NotificationDb db(NotificationDb::pathUnder(home.path()), NotificationDb::Journal::wal);
    // Without automatic checkpoints the record stays in the -wal file. The writer also has to stay
    // open, since closing the last connection would move the log into the database.
    db.exec("PRAGMA wal_autocheckpoint=0");
    db.addData(db.appID("a"), {1});
    ASSERT_TRUE(std::filesystem::exists(db.path().string() + "-wal"));
    auto conn = store.open();
    ASSERT_TRUE(conn);
    auto rows = NotificationStore::rows(conn.get(), "SELECT count(*) AS n FROM record");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(*rows[0].integer("n"), 1);
}

TEST_F(StoreOnDisk, AWriterThatHoldsTheDatabaseStopsAStatementAfterTheBusyTimeOut) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    db.addData(db.appID("a"), {1});
    auto conn = store.open();
    // An exclusive transaction keeps readers out only with a rollback journal, so this database
    // must not be switched to WAL. The query gives up while the lock is held, and the same
    // connection works again after the COMMIT.
    db.exec("BEGIN EXCLUSIVE");
    auto result = NotificationStore::query(conn.get(), "SELECT rec_id FROM record");
    db.exec("COMMIT");
    EXPECT_FALSE(result.complete);
    EXPECT_TRUE(NotificationStore::query(conn.get(), "SELECT rec_id FROM record").complete);
}

}  // namespace
}  // namespace notifications
