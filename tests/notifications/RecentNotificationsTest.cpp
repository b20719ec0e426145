// The application's own record of what the desktop's notification service
// received: bounded, written atomically and rarely, read back with a cap,
// and numbered on across restarts.
#include "notifications/RecentNotifications.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace notifications {
namespace {

namespace fs = std::filesystem;
using Item = NotificationMonitor::Item;
using namespace std::chrono_literals;

class RecentNotificationsTest : public testing::Test {
protected:
    // The read finishes on the loop, not inside load(), so the loop has to turn until loaded()
    // holds. Items looked at before that would lack those from the file.
    std::unique_ptr<RecentNotifications> open() {
        auto store = std::make_unique<RecentNotifications>(loop, file);
        store->load();
        EXPECT_TRUE(loop.runUntil([&] { return store->loaded(); }));
        return store;
    }
    Item item(const std::string& title, const std::string& app = "org.example.Chat") {
        Item i;
        i.bundleID = app;
        i.title = title;
        i.body = "Lunch?";
        i.date = loop.wallNow();
        auto desktop = std::make_shared<platform::DesktopNotification>();
        desktop->applicationName = "Example Chat";
        i.desktop = desktop;
        return i;
    }

    testsupport::TempHome home;
    rt::VirtualLoop loop;
    // The folders in this path do not exist at first, so the store has to create them when it
    // writes.
    fs::path file = home.path() / "support/Velka Notch/RecentNotifications.json";
};

// Ids start at 1, so n149 has 150 and the item called last has 151. The reopened store must go on
// with 152, which it can tell only from the file, as the items cut off by the limit are gone.
TEST_F(RecentNotificationsTest, KeepsTheNewestWritesRarelyAndNumbersOnAcrossRestarts) {
    {
        auto store = open();
        for (int i = 0; i < 150; ++i) store->add(item("n" + std::to_string(i)));
        ASSERT_EQ(store->items().size(), RecentNotifications::limit);
        EXPECT_EQ(store->items().front().title, "n149");
        EXPECT_EQ(store->items().front().id, 150);
        // One write for the whole burst, a second after it began.
        EXPECT_FALSE(fs::exists(file));
        loop.advance(1100ms);
        // The time has passed but the file may still be on its way, so the loop is turned until it
        // appears.
        ASSERT_TRUE(loop.runUntil([&] { return fs::exists(file); }));
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // The texts of notifications are private, so the file must be readable by its owner alone.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        store->add(item("last", "Mail"));
    }  // written at the end
    auto again = open();
    ASSERT_EQ(again->items().size(), RecentNotifications::limit);
    EXPECT_EQ(again->items().front().title, "last");
    EXPECT_EQ(again->items().front().desktop->applicationName, "Example Chat");
    EXPECT_EQ(again->add(item("next")).id, 152);
    EXPECT_EQ(again->knownApps(), (std::vector<std::string>{"org.example.Chat", "Mail"}));
    // The second argument names applications to leave out, compared without regard to case: next
    // is newer but comes from org.example.Chat, so last is the first that remains.
    EXPECT_EQ(again->recent(3, {"org.example.chat"}).front().title, "last");
}

// Counted separately, both items would have the number 1. After the read the early one still has
// to come first and carry the higher id.
TEST_F(RecentNotificationsTest, ArrivalsBeforeTheReadStayNewest) {
    {
        auto store = open();
        store->add(item("old"));
    }
    RecentNotifications store(loop, file);
    store.add(item("early"));
    store.load();
    ASSERT_TRUE(loop.runUntil([&] { return store.loaded(); }));
    ASSERT_EQ(store.items().size(), 2u);
    EXPECT_EQ(store.items()[0].title, "early");
    EXPECT_GT(store.items()[0].id, store.items()[1].id);
}

// The ids follow from the item added first, which has 1: the batch takes 2 to 251, and the limit
// of 100 keeps n150 to n249 with 152 to 251. Cutting does not affect the numbering, so the next
// item gets 252.
TEST_F(RecentNotificationsTest, ABatchIsKeptInOneChangeNumberedInOrderAndCutToTheNewest) {
    auto store = open();
    store->add(item("before"));
    int changes = 0;
    auto counted = store->changed.publisher().sink([&](rt::Unit) { ++changes; });
    std::vector<Item> batch;
    for (int i = 0; i < 250; ++i) batch.push_back(item("n" + std::to_string(i)));
    const auto kept = store->add(std::move(batch));
    // The whole batch is announced by one change; one for each item would make observers redo
    // their work 250 times.
    EXPECT_EQ(changes, 1);
    // Each of the batch has its id, oldest first, after the one before it.
    ASSERT_EQ(kept.size(), 250u);
    EXPECT_EQ(kept.front().id, 2);
    EXPECT_EQ(kept.back().id, 251);
    EXPECT_EQ(kept.back().title, "n249");
    // Only the newest of them stay, newest first; what was there goes.
    ASSERT_EQ(store->items().size(), RecentNotifications::limit);
    EXPECT_EQ(store->items().front().title, "n249");
    EXPECT_EQ(store->items().back().title, "n150");
    for (size_t i = 1; i < store->items().size(); ++i)
        EXPECT_EQ(store->items()[i - 1].id, store->items()[i].id + 1) << i;
    EXPECT_EQ(store->add(item("next")).id, 252);
    // Written once, as it stands.
    loop.advance(1100ms);
    ASSERT_TRUE(loop.runUntil([&] { return fs::exists(file); }));
    // The first store has to be gone before the file is opened again, because it writes what is
    // pending when it is destroyed.
    store.reset();
    auto again = open();
    ASSERT_EQ(again->items().size(), RecentNotifications::limit);
    EXPECT_EQ(again->items().front().title, "next");
    EXPECT_EQ(again->items().back().title, "n151");
}

TEST_F(RecentNotificationsTest, AFileThatIsNotOneReadsAsNothing) {
    fs::create_directories(file.parent_path());
    // The files range from no JSON at all, through an id of the wrong type, dates out of range and
    // an image path that is not absolute, to 4 MiB of opening brackets, which are both long and
    // deeply nested. At most the one item may survive, and never with an image path.
    for (const std::string& content :
         {std::string("not json"), std::string(R"({"notifications":[{"id":"1","title":"x"}]})"),
          std::string(R"({"notifications":[{"id":1,"title":"x","date":1e300}]})"),
          std::string(R"({"notifications":[{"id":1,"title":"x","date":2e10}]})"),
          std::string(R"({"notifications":[{"id":1,"title":"x","date":5,"image":"relative.png"}]})"),
          std::string(4 << 20, '[')}) {
        std::ofstream(file, std::ios::trunc) << content;
        auto store = open();
        for (const auto& i : store->items()) EXPECT_FALSE(i.imagePath) << content.substr(0, 40);
        EXPECT_LE(store->items().size(), 1u) << content.substr(0, 40);
    }
    // A pipe in its place does not stall the read.
    fs::remove(file);
    // Opening a pipe for reading blocks until a writer comes, and none does here, so a plain open
    // would hang the read.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    auto store = open();
    EXPECT_TRUE(store->items().empty());
}

}  // namespace
}  // namespace notifications
