/*
 * Drives a file search through a virtual clock over a temporary home folder, checking when a query
 * starts, which files it returns and when its owner is told. Text given to `search` waits out the
 * debounce, then becomes a query on the folder service, whose answer replaces the results and
 * fires `onChange`. The first fixture uses the service's default gathering. The second walks on a
 * worker thread, so its tests must wait for real time to pass as well as advance the clock.
 */
#include "tools/FileSearch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/FolderFileSearch.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileSearchTest : public testing::Test {
protected:
    testsupport::TempHome home;
    rt::VirtualLoop loop;
    platform::FolderFileSearch service{loop, home.path()};
    // Declaration order matters: the search holds on to the loop and the service, and the service
    // to the loop and the home path, so each must be built after what it uses and destroyed before
    // it.
    tools::FileSearch files{loop, service};
    int changes = 0;

    void SetUp() override {
        files.onChange = [this] { ++changes; };
    }

    // A file changed `age` minutes ago.
    fs::path makeFile(const std::string& relative, int age) {
        fs::path p = home.path() / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        // The temporary stream above is closed at the end of its statement, so the write can't
        // replace the time set here. A larger age makes an older file, which sorts later.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(age));
        return p;
    }

    // Lets a waiting text become a query and its answer arrive: the clock passes the debounce,
    // then whatever that left on the loop is run.
    void settle() {
        loop.advance(tools::FileSearch::debounce);
        loop.runPending();
    }
};

// Each new text restarts the wait. The 50 ms steps stay inside the debounce, so "re" and "rep"
// never reach the service and the burst causes one change.
TEST_F(FileSearchTest, OnlyTheLastTextOfABurstIsSearched) {
    makeFile("docs/repo-notes.txt", 1);
    files.search("re");
    loop.advance(50ms);
    files.search("rep");
    loop.advance(50ms);
    files.search("repo");
    settle();
    EXPECT_EQ(service.startedQueries(), (std::vector<std::string>{"repo"}));
    ASSERT_EQ(files.results().size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(FileSearchTest, TheSixMostRecentlyChangedAndNoApplicationBundles) {
    for (int i = 0; i < 9; ++i) makeFile("r/report-" + std::to_string(i) + ".txt", 10 + i);
    fs::create_directories(home.path() / "Report Maker.app" / "Contents");
    // Age 0 would put this file ahead of all the reports if bundles were entered. The bundle
    // folder's own name matches "report" too, and it must not be listed either.
    makeFile("Report Maker.app/Contents/report-inside.txt", 0);
    makeFile("Rapör Özet.txt", 0);
    // Matching ignores case and accents, so "RAPOR" finds "Rapör". The reports differ in a letter,
    // not just an accent, and stay out.
    files.search("RAPOR");
    settle();
    ASSERT_EQ(files.results().size(), 1u);
    EXPECT_EQ(files.results()[0].filename(), "Rapör Özet.txt");

    files.search("report");
    settle();
    ASSERT_EQ(files.results().size(), 6u);
    // The nine reports are 10 to 18 minutes old, so the newest six are 0 to 5, in that order.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(files.results()[static_cast<size_t>(i)].filename(), "report-" + std::to_string(i) + ".txt");
    }
}

// Another program removes a folder while the search walks: that folder is
// skipped, everything else is still found.
TEST_F(FileSearchTest, AFolderRemovedWhileItIsWalkedIsSkipped) {
    for (int i = 0; i < 5; ++i) makeFile("f" + std::to_string(i) + "/report-" + std::to_string(i), i);
    std::optional<fs::path> removed;
    const auto found = service.matches("report", [&](const fs::path& item) {
        // Directory order isn't fixed, so the first top-level "f" folder the walk happens to reach
        // is the one removed. The `removed` check limits this to one folder, leaving four of the
        // five files.
        if (!removed && item.parent_path() == home.path() && item.filename().string().starts_with("f")) {
            fs::remove_all(item);
            removed = item;
        }
    });
    ASSERT_TRUE(removed);
    EXPECT_EQ(found.size(), 4u);
    for (const auto& f : found) EXPECT_NE(f.parent_path(), *removed);
}

// The cut to six comes before items without a path are dropped. Files 0 to 5 are chosen, 0 is then
// skipped, and 6 does not move up, which leaves five.
TEST_F(FileSearchTest, ItemsWithoutAPathAreSkippedWithinTheFirstSix) {
    for (int i = 0; i < 8; ++i) makeFile("report-" + std::to_string(i), i);
    service.hidePathOf(home.path() / "report-0");
    files.search("report");
    settle();
    EXPECT_EQ(files.results().size(), 5u);
}

TEST_F(FileSearchTest, AOneCharacterTextEmptiesResultsOnce) {
    makeFile("notes.txt", 1);
    files.search("no");
    settle();
    ASSERT_EQ(changes, 1);
    // A text this short empties the results inside the call, without waiting for the debounce. The
    // next one finds them already empty, so it reports no change and starts no query.
    files.search("n");
    EXPECT_TRUE(files.results().empty());
    EXPECT_EQ(changes, 2);
    files.search("x");
    settle();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(service.startedQueries().size(), 1u);
}

TEST_F(FileSearchTest, AQueryThatNeverFinishesKeepsThePreviousResults) {
    makeFile("notes.txt", 1);
    files.search("notes");
    settle();
    // From here a query starts but never completes. The old results must stay in place, with no
    // change reported, however long the clock runs.
    service.setGathers(false);
    files.search("note");
    settle();
    loop.advance(10s);
    ASSERT_EQ(files.results().size(), 1u);
    EXPECT_EQ(changes, 1);
}

TEST_F(FileSearchTest, NothingRunsAfterTheSearchIsGone) {
    makeFile("notes.txt", 1);
    auto owned = std::make_unique<tools::FileSearch>(loop, service);
    int late = 0;
    owned->onChange = [&] { ++late; };
    owned->search("notes");
    // The search goes while its text is still waiting. The debounce then passes with no query
    // started and no call into the destroyed object.
    owned.reset();
    settle();
    EXPECT_EQ(late, 0);
    EXPECT_TRUE(service.startedQueries().empty());
}

// The running application's index: walks on a worker, answers through the
// main loop, and leaves out what a person never saved there.
class WorkerFileSearchTest : public FileSearchTest {
protected:
    platform::FolderFileSearch worker{loop, home.path(), platform::FolderFileSearch::Gathering::onWorker,
                                   {home.path() / "data" / "Velka Notch"}};
    tools::FileSearch workerFiles{loop, worker};
    int workerChanges = 0;

    // Replaces the base set-up without calling it, so the inherited `files` has no callback here
    // and `changes` stays 0.
    void SetUp() override {
        workerFiles.onChange = [this] { ++workerChanges; };
    }
    // The walk takes real time, so after the debounce the loop runs until the count passes
    // `changesBefore`. Pass the count from before the search, or an earlier change would end the
    // wait.
    bool awaitResults(int changesBefore) {
        loop.advance(tools::FileSearch::debounce);
        return loop.runUntil([&] { return workerChanges > changesBefore; });
    }
};

TEST_F(WorkerFileSearchTest, HiddenFoldersAndTheApplicationsOwnDataAreLeftOut) {
    // The three files to be left out are newer than the one kept, so sorting by age can't hide a
    // failure to exclude them.
    makeFile(".cache/icons/report-cache.png", 0);
    makeFile(".report-hidden.txt", 0);
    makeFile("data/Velka Notch/Clipboard/report-clip.txt", 0);
    const fs::path kept = makeFile("Documents/report-2026.txt", 5);
    workerFiles.search("report");
    ASSERT_TRUE(awaitResults(0));
    EXPECT_EQ(workerFiles.results(), (std::vector<fs::path>{kept}));
}

TEST_F(WorkerFileSearchTest, AnAnswerOvertakenByANewerQueryIsDropped) {
    // Enough files that the first walk is still running when it is overtaken.
    for (int i = 0; i < 3000; ++i) makeFile("many/" + std::to_string(i) + "-alpha.txt", 10);
    const fs::path beta = makeFile("beta-notes.txt", 1);
    workerFiles.search("alpha");
    loop.advance(tools::FileSearch::debounce);
    workerFiles.search("beta");
    ASSERT_TRUE(awaitResults(0));
    EXPECT_EQ(workerFiles.results(), (std::vector<fs::path>{beta}));
    // The overtaken walk never reports later.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(workerChanges, 1);
    EXPECT_EQ(worker.startedQueries(), (std::vector<std::string>{"alpha", "beta"}));
}

TEST_F(WorkerFileSearchTest, ClosingTheSearchWhileAWalkRunsEndsIt) {
    for (int i = 0; i < 3000; ++i) makeFile("many/" + std::to_string(i) + "-alpha.txt", 10);
    auto owned = std::make_unique<platform::FolderFileSearch>(
        loop, home.path(), platform::FolderFileSearch::Gathering::onWorker);
    int finished = 0;
    auto query = owned->start("alpha", [&] { ++finished; });
    // The service is destroyed before the query it handed out, with the walk possibly still
    // running. Both must go without calling `finished`, and the loop then runs on to give a late
    // answer time to show.
    owned.reset();
    query.reset();
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(finished, 0);
}

}  // namespace
