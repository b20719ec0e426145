/*
 * Checks which new files in a watched folder are reported as screenshots, how often each file is
 * examined, and what happens around the first listing. The fixture's tests mark files through
 * simulated attributes, let the watcher finish its listing, then add files and step virtual time
 * through its repeated looks. The last tests use the attributes for Linux screenshot tools, where
 * the name and folder of a file stand in for the mark. Those mix real file events with virtual
 * time, so they alternate short waits with steps of the clock.
 */
#include "watchers/ScreenshotWatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop/files/DesktopExtendedAttributes.h"
#include "platform/desktop/capture/DesktopScreenshots.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimExtendedAttributes.h"
#include "platform/sim/SimFolders.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace watchers {
namespace {

using testing::ElementsAre;

// The order of the members matters: folder is derived from home, and the watcher is built from the
// loop and the attributes, so each has to follow what it uses.
class ScreenshotWatcherTest : public testing::Test {
protected:
    ScreenshotWatcherTest() {
        std::filesystem::create_directories(folder);
        watcher.onShot = [this](const ScreenshotWatcher::Shot& shot) {
            shots.push_back(shot.url.filename().string());
        };
    }

    // The mark is set before the file exists, so the watcher's first look already finds it. The
    // simulated attributes accept a path with no file behind it.
    std::filesystem::path put(const std::string& name, bool marked) {
        const auto file = folder / name;
        if (marked) attributes.set(file, ScreenshotWatcher::captureAttribute, "1");
        EXPECT_TRUE(rt::writeFileAtomic(file, "x"));
        loop.runPending();
        return file;
    }

    // Starts watching and waits for the first listing, made on a worker.
    void start() {
        watcher.start(folder);
        // Without this wait a file put next could meet a listing still under way, a case that has
        // its own test below.
        ASSERT_TRUE(loop.runUntil([&] { return !watcher.isListing(); }));
    }

    testsupport::TempHome home;
    std::filesystem::path folder = home.path() / "Pictures" / "Shots";
    rt::VirtualLoop loop;
    platform::SimExtendedAttributes attributes;
    ScreenshotWatcher watcher{loop, attributes};
    std::vector<std::string> shots;
};

TEST_F(ScreenshotWatcherTest, ReportsMarkedImagesAndMoviesOnceAndNothingThatWasThere) {
    put("old.png", true);
    start();
    ASSERT_TRUE(watcher.isWatching());
    put("Shot 1.png", true);
    // The upper-case extension checks that kinds are matched without regard to case.
    put("Clip.MOV", true);
    put("notes.txt", true);
    put(".hidden.png", true);
    // Longer than the 2.4 s over which looks are repeated, so a second report of the same file
    // would have shown up by now.
    loop.advance(rt::seconds(3));
    EXPECT_THAT(shots, ElementsAre("Shot 1.png", "Clip.MOV"));
    EXPECT_EQ(attributes.queries(folder / "notes.txt"), 0u)
        << "other kinds are remembered, never examined";
    EXPECT_EQ(attributes.queries(folder / ".hidden.png"), 0u);
}

TEST_F(ScreenshotWatcherTest, AnUnmarkedFileIsLookedAtSevenTimesOver24SecondsThenNeverAgain) {
    start();
    const auto copied = put("copied.png", false);
    loop.advance(rt::seconds(2.4));
    // One look on arrival and six delayed ones; at steps of 0.4 s the last falls on 6 x 0.4 = 2.4
    // s.
    EXPECT_EQ(attributes.queries(copied), 7u);
    put("other.png", false);  // a new event rescans the folder
    loop.advance(rt::seconds(5));
    EXPECT_EQ(attributes.queries(copied), 7u);
    EXPECT_TRUE(shots.empty());
}

TEST_F(ScreenshotWatcherTest, TheMarkSetASecondLaterIsFoundOnTheThirdDelayedLook) {
    start();
    const auto file = put("late.png", false);
    loop.advance(rt::seconds(1.0));
    // Setting the mark wakes nobody: at 1.19 s the file is still unreported, and it is the next
    // scheduled look that finds it.
    attributes.set(file, ScreenshotWatcher::captureAttribute, "1");
    loop.advance(rt::seconds(0.19));
    EXPECT_TRUE(shots.empty());
    loop.advance(rt::seconds(0.02));  // the look at 1.2 s
    EXPECT_THAT(shots, ElementsAre("late.png"));
    // One look on arrival plus the three delayed ones, up to the one at 1.2 s.
    EXPECT_EQ(attributes.queries(file), 4u);
}

TEST_F(ScreenshotWatcherTest, AHiddenFileMovedToAVisibleNameIsExamined) {
    start();
    put(".Screenshot.png", true);
    std::filesystem::rename(folder / ".Screenshot.png", folder / "Screenshot.png");
    // The simulated marks belong to a path and do not follow the rename, so the new name needs its
    // own. It is set before the loop runs, in time for the first look.
    attributes.set(folder / "Screenshot.png", ScreenshotWatcher::captureAttribute, "1");
    loop.runPending();
    EXPECT_THAT(shots, ElementsAre("Screenshot.png"));
}

// Each new screenshot once listed the whole folder on the main thread (a
// folder of 200,000 files: 70 ms per file). The folder is listed once, on a
// worker; after that only the names the events give are looked at, and a
// name that leaves is forgotten.
TEST_F(ScreenshotWatcherTest, TheFolderIsListedOnceOffTheMainThread) {
    for (int i = 0; i < 300; ++i) std::ofstream(folder / ("f" + std::to_string(i) + ".png")) << "";
    watcher.start(folder);
    EXPECT_EQ(watcher.knownCount(), 0u) << "start does not list the folder itself";
    ASSERT_TRUE(loop.runUntil([&] { return !watcher.isListing(); }));
    EXPECT_EQ(watcher.knownCount(), 300u);
    put("Shot 1.png", true);
    std::filesystem::remove(folder / "f0.png");
    put("Shot 2.png", true);
    loop.runPending();
    EXPECT_THAT(shots, ElementsAre("Shot 1.png", "Shot 2.png"));
    EXPECT_EQ(watcher.listings(), 1u);
    // 300 files listed, two shots added and f0.png removed: 300 + 2 - 1 = 301.
    EXPECT_EQ(watcher.knownCount(), 301u) << "the name that left is forgotten";
    EXPECT_EQ(attributes.queries(folder / "f1.png"), 0u) << "what was there is not looked at";
}

// Whichever comes first, the listing or the events of a file that came while
// it ran, the new file is reported once and what was there never.
TEST_F(ScreenshotWatcherTest, AShotTakenWhileTheFolderIsListedIsReportedOnce) {
    // Whether the worker or the event wins is a matter of timing, so the race is run 20 times.
    // Each round starts the watcher again without stopping it, and the shots of earlier rounds
    // then count as files that were already there.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        shots.clear();
        const std::string name = "Shot " + std::to_string(round) + ".png";
        watcher.start(folder);
        attributes.set(folder / name, ScreenshotWatcher::captureAttribute, "1");
        ASSERT_TRUE(rt::writeFileAtomic(folder / name, "x"));
        ASSERT_TRUE(loop.runUntil([&] { return !watcher.isListing(); }));
        loop.runPending();
        EXPECT_THAT(shots, ElementsAre(name));
    }
}

TEST_F(ScreenshotWatcherTest, StopEndsWatchingAndAMissingFolderLeavesItStopped) {
    start();
    watcher.stop();
    EXPECT_FALSE(watcher.folder());
    // Marked and of the right kind, so it would be reported if anything were still watching.
    put("after.png", true);
    EXPECT_TRUE(shots.empty());
    watcher.start(home.path() / "missing");
    EXPECT_FALSE(watcher.isWatching());
    EXPECT_FALSE(watcher.folder());
}

TEST(ScreenshotFolders, DefaultFolderAndProtectedPlaces) {
    testsupport::TempHome home;
    platform::SimDefaults defaults;
    platform::SimFolders folders{home.path()};
    const auto h = home.path();
    EXPECT_EQ(ScreenshotWatcher::defaultFolder(defaults, folders), h / "Desktop");
    std::filesystem::create_directories(h / "Pictures" / "Shots");
    // The tilde has to be expanded to the home folder, and the result is used only because the
    // folder exists. The location set next was never created, so the answer goes back to Desktop.
    defaults.suite("com.apple.screencapture")->set("location", "~/Pictures/Shots");
    EXPECT_EQ(ScreenshotWatcher::defaultFolder(defaults, folders), h / "Pictures" / "Shots");
    defaults.suite("com.apple.screencapture")->set("location", "~/Pictures/Gone");
    EXPECT_EQ(ScreenshotWatcher::defaultFolder(defaults, folders), h / "Desktop");

    // DesktopShots begins with the same letters as Desktop but is a different folder, so the
    // comparison has to go by whole path components. Folders nested inside a protected one are
    // protected too.
    const std::pair<std::filesystem::path, bool> cases[] = {
        {h / "Desktop", true},
        {h / "Documents" / "Screens", true},
        {h / "Downloads", true},
        {h / "Library" / "Mobile Documents" / "com~apple~CloudDocs" / "Shots", true},
        {h / "DesktopShots", false},
        {h / "Pictures", false},
        {"/tmp/shots", false},
    };
    for (const auto& [folder, isProtected] : cases)
        EXPECT_EQ(ScreenshotWatcher::isProtected(folder, h), isProtected) << folder;
}

}  // namespace
}  // namespace watchers

namespace watchers {
namespace {

// The Linux desktops' tools: no mark on their files, told by folder and name.
TEST(ScreenshotWatcherOnDesktopTools, ReportsTheToolsFilesInTheirFolderAndNoOtherImage) {
    testsupport::TempHome home;
    const auto pictures = home.path() / "Pictures";
    std::filesystem::create_directories(pictures);
    rt::VirtualLoop loop;
    // The clock given to the attributes is the real start plus the virtual time elapsed. After ten
    // steps of 0.4 s it reads 4 s past the start, so a file's real timestamp ages in step with the
    // looks.
    const auto realStart = std::chrono::system_clock::now();
    const auto start = loop.now();
    platform::DesktopExtendedAttributes own;
    // The files' times are real; the watcher's looks again follow virtual time.
    platform::ScreenshotToolAttributes attributes(
        own, pictures, [&] { return realStart + (loop.now() - start); });
    platform::SimDefaults inner;
    platform::ScreenshotToolDefaults defaults(inner, pictures);
    platform::SimFolders folders(home.path());
    // The wrapped defaults supply the tools' folder as the location, so the ordinary lookup finds
    // it with nothing set by the user.
    const auto folder = ScreenshotWatcher::defaultFolder(defaults, folders);
    ASSERT_EQ(folder, pictures);
    EXPECT_FALSE(ScreenshotWatcher::isProtected(folder, home.path()));

    std::vector<std::string> shots;
    ScreenshotWatcher watcher(loop, attributes, [&](const ScreenshotWatcher::Shot& shot) {
        shots.push_back(shot.url.filename().string());
    });
    watcher.start(folder);
    ASSERT_TRUE(loop.runUntil([&] { return !watcher.isListing(); }));
    // Written in place, as the tools write.
    std::ofstream(pictures / "holiday.png") << "png";
    std::ofstream(pictures / "Screenshot_20240102_101112.png") << "png";
    // The condition is never true, so each round waits its full 20 ms for real file events and
    // then moves on to the next look. Ten rounds make 4 s, past the last look at 2.4 s.
    for (int i = 0; i < 10; ++i) {
        loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
        loop.advance(rt::seconds(0.4));
    }
    EXPECT_THAT(shots, ElementsAre("Screenshot_20240102_101112.png"));
}

// A tool on a busy machine: the file is made, and its bytes come and it is
// closed only after the looks have run out. It is reported once, when it is
// closed; closing it again later reports nothing more.
TEST(ScreenshotWatcherOnDesktopTools, AFileTheToolClosesAfterTheLooksRanOutIsReportedOnce) {
    testsupport::TempHome home;
    const auto shots = home.path() / "Pictures" / "Screenshots";
    std::filesystem::create_directories(shots);
    rt::VirtualLoop loop;
    const auto realStart = std::chrono::system_clock::now();
    const auto start = loop.now();
    platform::DesktopExtendedAttributes own;
    // The attributes are given Pictures while the watcher gets Screenshots inside it, so a tool's
    // file in a subfolder has to count as well.
    platform::ScreenshotToolAttributes attributes(
        own, home.path() / "Pictures", [&] { return realStart + (loop.now() - start); });
    std::vector<std::string> reported;
    ScreenshotWatcher watcher(loop, attributes, [&](const ScreenshotWatcher::Shot& shot) {
        reported.push_back(shot.url.filename().string());
    });
    watcher.start(shots);
    ASSERT_TRUE(loop.runUntil([&] { return !watcher.isListing(); }));
    auto settle = [&](int looks) {
        for (int i = 0; i < looks; ++i) {
            loop.runUntil([] { return false; }, std::chrono::milliseconds(20));
            loop.advance(rt::seconds(0.4));
        }
    };
    const auto file = shots / "Screenshot From 2024-01-02 10-11-12.png";
    // Stays open and empty through the ten rounds that follow, which use up all the looks.
    std::ofstream out(file, std::ios::binary);
    settle(10);
    ASSERT_TRUE(reported.empty()) << "an empty file is no screenshot yet";
    out << "png" << std::flush;
    // No scheduled look remains by now, so the report has to come from the closing of the file.
    out.close();
    settle(3);
    EXPECT_THAT(reported, ElementsAre(file.filename().string()));
    // The temporary stream closes at the end of the statement, which gives the same file a second
    // close with new content.
    std::ofstream(file, std::ios::app) << "more";
    settle(10);
    EXPECT_EQ(reported.size(), 1u);
}

}  // namespace
}  // namespace watchers
