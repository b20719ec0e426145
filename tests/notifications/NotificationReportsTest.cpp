/*
 * Checks the two ways the notification database becomes text: a dump written in one go, and a
 * watch that polls for new records on a loop until its period ends. Both print a record's data in
 * the form that NotificationStore::skeleton gives, so the first tests pin that form alone and the
 * later ones compare whole reports. The fixtures build a database under a temporary home, and the
 * store asks a lambda for its place. Expected texts are compared byte for byte, so a change in
 * wording, order or indentation has to be made here too.
 */
#include "notifications/NotificationReports.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "NotificationDb.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

using platform::PlistData;
using platform::PlistDate;
using platform::PlistUid;
using platform::PlistValue;
using testsupport::NotificationDb;
using testsupport::PlistFormat;
using D = PlistValue::Dictionary;
using A = PlistValue::Array;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\n") + l;
    return out;
}

std::string skeletonText(const PlistValue& v, PlistFormat format = PlistFormat::binary) {
    return joined(NotificationStore::skeleton(testsupport::encode(v, format)));
}

// What the report says of a file's creation: seconds since 2001, or 0 when
// the file system does not keep it.
std::string creationOf(const std::string& path) {
    struct statx sx {};
    double created = 0;
    // The call can succeed on a file system that has no creation time, so the mask has to be
    // checked as well before stx_btime is used.
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) == 0 &&
        (sx.stx_mask & STATX_BTIME))
        created = static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9 -
                  referenceDateUnixSeconds;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", created);
    return buf;
}

// Names such as the application, category and type stay readable, while free text becomes a
// length, identifiers become a pattern and attachment paths become facts about the file. Keys come
// out in byte order, so SenderIdentifier with its capital precedes atta.
TEST(Skeleton, KeepsTheStructureAndHidesTheTexts) {
    testsupport::TempHome home;
    const auto attachments = home.path() / "Library/usernoted/attachments";
    std::filesystem::create_directories(attachments);
    // Holds five bytes, the 5 bayt of the expected text, and lies in the attachments folder, which
    // the report names instead of başka klasör.
    const std::string picture = (attachments / "A1B2.jpeg").string();
    std::ofstream(picture) << "12345";
    // No file is made here, so the report has to give okunur: false, a size of -1 and a creation
    // of 0.
    const std::string elsewhere = (home.path() / "gone/photo.heic").string();

    A atta;
    atta.emplace_back(D{{"pat", picture}, {"uti", "public.jpeg"}});
    atta.emplace_back(D{{"Pat", elsewhere}});
    atta.emplace_back(D{{"pat", ""}});
    // Brings the list to ten entries. The report gives the true count, [10], but prints #0 to #2
    // alone, so these seven must leave no trace.
    for (int i = 3; i < 10; ++i) atta.emplace_back(D{{"pat", "x"}});

    // Text lengths count visible characters, not bytes. The body is a family emoji of three
    // figures linked by joiners, which counts as one, then a space and two letters, so 4; "Merhaba
    // dünya" is 13 although its ü takes two bytes.
    const PlistValue record = D{
        {"app", "net.whatsapp.WhatsApp"},
        {"date", 790000000.5},
        {"orig", int64_t{3}},
        {"srce", true},
        {"when", PlistDate{0}},
        {"uuid", PlistData(16, 0xab)},
        {"req",
         D{
             {"titl", "Merhaba dünya"},
             {"body",
              "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 ok"},
             {"thre", "chat-1234-ABçd"},
             {"iden", "2024-05-01T10:00:00.000Z"},
             {"SenderIdentifier", std::string(30, 'x') + "-" + std::string(30, '7')},
             {"cate", "MESSAGE"},
             {"atta", atta},
             {"whole", 3.0},
             {"list", A{}},
         }},
    };
    // In a pattern a letter becomes a, a digit becomes 9 and the punctuation stays, so
    // chat-1234-ABçd gives aaaa-9999-aaaa with ç as one letter. The pattern is cut at 48
    // characters: of the 61 in SenderIdentifier, 30 letters, the dash and 17 digits remain.
    const std::string expected =
        "  data: {\n"
        "    app = net.whatsapp.WhatsApp\n"
        "    date = 790000000.5 (Double)\n"
        "    orig = 3 (Int)\n"
        "    req: {\n"
        "      SenderIdentifier = <biçim " +
        std::string(30, 'a') + "-" + std::string(17, '9') +
        ">\n"
        "      atta: [10]\n"
        "        #0: {\n"
        "          pat = <yol (usernoted ekleri), uzantı .jpeg, okunur: true, 5 bayt, oluşturma " +
        creationOf(picture) +
        ">\n"
        "          uti = public.jpeg\n"
        "        }\n"
        "        #1: {\n"
        "          Pat = <yol (başka klasör), uzantı .heic, okunur: false, -1 bayt, oluşturma 0>\n"
        "        }\n"
        "        #2: {\n"
        "          pat = <yol (başka klasör), uzantı ., okunur: false, -1 bayt, oluşturma 0>\n"
        "        }\n"
        "      body = <metin 4>\n"
        "      cate = MESSAGE\n"
        "      iden = <biçim 9999-99-99a99:99:99.999a>\n"
        "      list: [0]\n"
        "      thre = <biçim aaaa-9999-aaaa>\n"
        "      titl = <metin 13>\n"
        "      whole = 3.0 (Double)\n"
        "    }\n"
        "    srce = true (Bool)\n"
        "    uuid = <veri 16 bayt>\n"
        "    when = 2001-01-01T00:00:00Z (Date)\n"
        "  }";
    EXPECT_EQ(skeletonText(record), expected);
    // The XML form must give the same text, so 3.0 has to stay a Double and 3 an Int in both
    // encodings.
    EXPECT_EQ(skeletonText(record, PlistFormat::xml), expected);
}

TEST(Skeleton, RootsThatAreNoDictionaryAndDataThatIsNoList) {
    auto text = [](std::string_view s) { return PlistData(s.begin(), s.end()); };
    struct Case {
        const char* name;
        PlistData bytes;
        std::string expected;
    };
    // The bare word and (a, b) are in the old text format of property lists, which is read too;
    // their strings are hidden down to a length like any other. The last case is encoded as binary
    // because XML property lists have no element for a UID.
    const Case cases[] = {
        {"not a property list", text("\x01\x02garbage{"), "<çözülemedi>"},
        {"zero bytes", {}, "<çözülemedi>"},
        {"a bare word", text("hello"), "  data = <metin 5>"},
        {"an array", text("(a, b)"), "  data: [2]\n    #0 = <metin 1>\n    #1 = <metin 1>"},
        {"binary-only values",
         testsupport::encode(
             PlistValue(D{{"a", int64_t{-5}}, {"b", -0.25}, {"c", 1e300}, {"d", PlistUid{7}}}),
             PlistFormat::binary),
         "  data: {\n    a = -5 (Int)\n    b = -0.25 (Double)\n    c = 1e+300 (Double)\n    d = 7 "
         "(UID)\n  }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joined(NotificationStore::skeleton(c.bytes)), c.expected);
    }
}

// ---- The one-shot report ----------------------------------------------------------

class Reports : public ::testing::Test {
protected:
    // Has to stay ahead of out, whose initialiser calls home.path(): members are initialised in
    // the order of their declaration.
    testsupport::TempHome home;
    platform::OperatingSystemVersion version{26, 0, 0};
    // The lambda reads version and home when the store asks for its place, so a test can assign
    // version and have the same store look elsewhere.
    NotificationStore store{[this] { return StorePlace{version, home.path(), std::nullopt}; }};
    std::string out = (home.path() / "report.txt").string();

    std::string dbPath() const { return NotificationDb::pathUnder(home.path()).string(); }
    std::string report() const { return rt::readFile(out).value_or("<no file>"); }
};

// The dump quotes the schema as the database holds it, so these two must match the statements that
// NotificationDb creates its tables with, down to the spaces.
constexpr const char* appTable =
    "tablo app: CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR)";
constexpr const char* recordTable =
    "tablo record: CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, data BLOB, "
    "presented Bool, "
    "delivered_date REAL)";

// The records get the ids 1 to 5 in the order of insertion. 2 and 4 belong to other applications:
// they count in the total of 5 but get no entry. The others are listed newest first, as 5, 3 and
// 1.
TEST_F(Reports, DumpOfADatabaseWithMessengerRecords) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    const auto messenger = db.appID("net.WhatsApp.WhatsApp");
    db.addData(
        messenger,
        testsupport::encode(PlistValue(D{{"app", "net.WhatsApp.WhatsApp"}, {"n", int64_t{1}}}),
                            PlistFormat::binary),
        std::nullopt, 1, 790000000.5);
    db.add({.app = "com.other"});
    db.addData(messenger, {'?'});
    db.addData(db.appID("x"), {1}, std::nullopt);
    // SQLite keeps a text value as text even in a BLOB column, so this record has no blob to
    // decode. Its entry is the heading alone, without the <çözülemedi> that record 3 gets for a
    // blob that is no property list.
    db.exec("INSERT INTO record (app_id, data) VALUES (" + std::to_string(messenger) +
            ", 'text, not a blob')");

    std::ofstream(out) << "old content";
    EXPECT_EQ(runNotifDump(store, out), 0);
    EXPECT_EQ(report(),
              "yol: " + dbPath() + "\n" + appTable + "\n" + recordTable + "\n" +
                  "kayıt sayısı: 5, son rec_id: 5\n"
                  "— kayıt 5 app=net.WhatsApp.WhatsApp presented=- delivered=-\n"
                  "— kayıt 3 app=net.WhatsApp.WhatsApp presented=- delivered=-\n"
                  "<çözülemedi>\n"
                  "— kayıt 1 app=net.WhatsApp.WhatsApp presented=1 delivered=790000000.5\n"
                  "  data: {\n"
                  "    app = net.WhatsApp.WhatsApp\n"
                  "    n = 1 (Int)\n"
                  "  }");
}

TEST_F(Reports, DumpListsTheSixNewestMessengerRecordsOnly) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    for (int i = 0; i < 8; ++i) db.addData(db.appID("com.whatsapp"), {'?'});
    runNotifDump(store, out);
    const auto text = report();
    size_t count = 0;
    // The dash belongs to the search text because the summary line contains kayıt as well and
    // would otherwise be counted as a seventh entry.
    for (size_t at = text.find("— kayıt"); at != std::string::npos;
         at = text.find("— kayıt", at + 1))
        ++count;
    EXPECT_EQ(count, 6u);
    EXPECT_NE(text.find("— kayıt 8 "), std::string::npos);
    EXPECT_EQ(text.find("— kayıt 2 "), std::string::npos);
}

TEST_F(Reports, DumpOfAnEmptyDatabase) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    runNotifDump(store, out);
    EXPECT_EQ(report(), "yol: " + dbPath() + "\n" + appTable + "\n" + recordTable + "\n" +
                            "kayıt sayısı: 0, son rec_id: -");
}

TEST_F(Reports, DumpWithoutAccess) {
    runNotifDump(store, out);
    EXPECT_EQ(report(), "yol: " + dbPath() + "\naçılamadı (Tam Disk Erişimi?)");
    version = {14, 6, 0};  // no per-user folder on this platform: no path at all
    runNotifDump(store, out);
    EXPECT_EQ(report(), "yol: yok\naçılamadı (Tam Disk Erişimi?)");
}

// ---- The watch -------------------------------------------------------------------

class Watch : public Reports {
protected:
    // Time moves only as a test advances it, which makes the rounds and the times printed in the
    // entries exact.
    rt::VirtualLoop loop;
};

// Rounds fall every 500 ms, and the loop's clock starts at 789296400. The entry found in the first
// round therefore says 400.50, and the record inserted at 1.2 s is found at 1.5 s and says 401.50.
// The round at 2.0 s reaches the end of the period and adds the closing line bitti.
TEST_F(Watch, ReportsRecordsThatArriveDuringThePeriod) {
    NotificationDb db(NotificationDb::pathUnder(home.path()), NotificationDb::Journal::wal);
    db.add({.app = "com.before"});  // there before the watch: not reported

    SkeletonWatch watch(loop, store, out, 2);
    watch.start();
    db.addData(db.appID("com.chat"),
               testsupport::encode(PlistValue(D{{"titl", "x"}}), PlistFormat::binary));
    loop.advance(std::chrono::milliseconds(500));
    const std::string first =
        "— kayıt 2 app=com.chat okundu 789296400.50\n"
        "  data: {\n"
        "    titl = <metin 1>\n"
        "  }";
    EXPECT_EQ(report(), first);  // complete up to the latest record at once

    loop.advance(std::chrono::milliseconds(700));
    db.exec("INSERT INTO record (app_id, data) VALUES (99, x'00')");  // no app row, no list
    loop.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(watch.finished());
    loop.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(watch.finished());
    EXPECT_EQ(report(), first + "\n— kayıt 3 app=- okundu 789296401.50\n<çözülemedi>\nbitti");
}

// The 200 rows arrive between two rounds. Each gives two lines, a heading and the marker for data
// that cannot be decoded, hence the 400 lines at the end.
TEST_F(Watch, ABurstOfRecordsIsWrittenOnceARound) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    SkeletonWatch watch(loop, store, out, 2);
    watch.start();
    db.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO record (app_id, data) SELECT 99, x'00' FROM n");
    // Every write of the report renames a finished file into place. (The
    // creations are watched too only so that the kernel, which merges equal
    // events in a row, keeps the renames apart.)
    const int renames = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The folder is watched and not the report, because a rename puts a different file under that
    // name, and a watch on the file itself would not see it arrive.
    ASSERT_GE(::inotify_add_watch(renames, std::filesystem::path(out).parent_path().c_str(),
                                  IN_CREATE | IN_MOVED_TO),
              0);
    loop.advance(std::chrono::milliseconds(500));
    int writes = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    // With IN_NONBLOCK the read returns -1 once the queue is empty, which ends the loop; a
    // blocking descriptor would hang here.
    for (ssize_t n; (n = ::read(renames, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            if ((event->mask & IN_MOVED_TO) && event->len &&
                std::filesystem::path(out).filename() == event->name)
                ++writes;
            // Events differ in size: the name follows the header, and len counts it with its
            // padding, so a step of the header alone would land inside a name.
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(renames);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(watch.lines().size(), 400u);
    EXPECT_EQ(report(), joined(watch.lines()));
}

TEST_F(Watch, AZeroPeriodWritesOnlyTheEnd) {
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    SkeletonWatch watch(loop, store, out, 0);
    watch.start();
    EXPECT_TRUE(watch.finished());
    EXPECT_EQ(report(), "bitti");
}

// A database that cannot be opened at the start ends the watch at once, before any file is
// written. One that goes missing later is treated differently, as the next test shows.
TEST_F(Watch, WithoutAccessWritesNothing) {
    SkeletonWatch watch(loop, store, out, 5);
    watch.start();
    EXPECT_TRUE(watch.finished());
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Watch, SkipsRoundsWhileTheDatabaseCannotBeOpened) {
    auto db = std::make_unique<NotificationDb>(NotificationDb::pathUnder(home.path()));
    SkeletonWatch watch(loop, store, out, 3);
    watch.start();
    db.reset();
    const auto hidden = dbPath() + ".away";
    std::filesystem::rename(dbPath(), hidden);
    // The rounds of this second find no database. They must not end the watch, and the record
    // inserted after it, at 1.0 s, has to turn up in the round at 1.5 s.
    loop.advance(std::chrono::seconds(1));
    std::filesystem::rename(hidden, dbPath());
    NotificationDb::execOn(dbPath(), "INSERT INTO record (app_id, data) VALUES (1, x'00')");
    loop.advance(std::chrono::seconds(2));
    EXPECT_EQ(report(), "— kayıt 1 app=- okundu 789296401.50\n<çözülemedi>\nbitti");
}

// ---- The entry functions as the process runs them ------------------------------

TEST(ReportEntry, RunsOnTheSimulatedMacsHomeAndVersion) {
    testsupport::TempHome home;
    platform::SimFolders folders(home.path());
    platform::SimSystemInfo system;
    const auto store = NotificationStore::forPlatform(system, folders);
    const auto out = (home.path() / "dump.txt").string();
    const auto expectedPath = NotificationDb::pathUnder(home.path()).string();

    EXPECT_EQ(store.databaseURL()->string(), expectedPath);
    // This version needs a per-user folder, and the simulated folders give none, so there is no
    // path until the version is raised again below.
    system.setOperatingSystemVersion({14, 7, 0});
    EXPECT_FALSE(store.databaseURL());  // read afresh on every use
    system.setOperatingSystemVersion({15, 0, 0});

    NotificationDb db(NotificationDb::pathUnder(home.path()));
    EXPECT_EQ(runNotifDump(store, out), 0);
    EXPECT_EQ(rt::readFile(out)->substr(0, 5 + expectedPath.size()), "yol: " + expectedPath);
}

TEST(ReportEntry, WatchOnTheApplicationsOwnLoop) {
    testsupport::TempHome home;
    platform::SimFolders folders(home.path());
    platform::SimSystemInfo system;
    NotificationDb db(NotificationDb::pathUnder(home.path()));
    // The entry function runs the loop itself and returns after the watch has ended, so the file
    // can be read straight after the call.
    const auto out = (home.path() / "watch.txt").string();
    // One round on the real loop: the watch must end by itself there too.
    EXPECT_EQ(runNotifDbWatch(NotificationStore::forPlatform(system, folders), out, 0.1), 0);
    EXPECT_EQ(rt::readFile(out), "bitti");
}

}  // namespace
}  // namespace notifications
