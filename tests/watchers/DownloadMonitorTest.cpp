/*
 * Drives a download monitor through a simulated progress service on a virtual clock, and at the
 * end through the service that watches real partial files. A published progress object becomes a
 * list entry once the loop turns, and later changes to the object reach that entry the same way.
 * Unpublishing takes the entry out and, if the download counts as finished, schedules a report
 * under the final name 0.6 s later. So a test has to turn the loop after a publish or a change
 * before it reads the list, and let 0.6 s pass before it reads the reports.
 */
#include "watchers/DownloadMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop/files/PartialFileProgress.h"
#include "platform/sim/SimFileProgress.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace watchers {
namespace {

using OperationKind = platform::FileOperationKind;
using Options = platform::SimFileProgress::Options;

// The monitor is already subscribed to the folder when a test body begins, and its reports are
// collected as pairs of file name and AirDrop flag.
class DownloadMonitorTest : public testing::Test {
protected:
    DownloadMonitorTest() {
        // Set before start, so that a report has somewhere to go from the first subscription on.
        monitor.onFinish = [this](const std::filesystem::path& url, bool airDrop) {
            finished.emplace_back(url.filename().string(), airDrop);
        };
        monitor.start(folder);
    }

    // Advancing by zero runs what the publish queued without moving the clock, so the entry can be
    // read as soon as this returns. The returned object is the one the monitor follows: a test
    // changes its fields to play the writer.
    std::shared_ptr<platform::Progress> publish(const std::string& name, Options options = {}) {
        auto p = progress.publish(folder / name, options);
        loop.advance(rt::Duration(0));
        return p;
    }
    // Passes the whole 0.6 s of the report's delay, so a caller can check at once both that a
    // report came and that none did.
    void end(const std::shared_ptr<platform::Progress>& p) {
        progress.unpublish(p);
        loop.advance(rt::seconds(0.6));
    }

    // The loop and the service stand before the monitor because it is built from them, and members
    // are destroyed in reverse order, so both outlive it.
    rt::VirtualLoop loop;
    platform::SimFileProgress progress;
    std::filesystem::path folder = "/home/u/Downloads";
    DownloadMonitor monitor{loop, progress};
    std::vector<std::pair<std::string, bool>> finished;
};

TEST(DownloadFinalURL, DropsOnePartialExtensionCaseBlind) {
    // One ending goes and no more: a.partial.part becomes a.partial. The letters' case does not
    // matter (data.PART), and an ordinary ending such as .gz stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Report.pdf.download", "Report.pdf"},
        {"movie.mkv.crdownload", "movie.mkv"},
        {"data.PART", "data"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"a.partial.part", "a.partial"},
        {"x.opdownload", "x"},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(DownloadMonitor::finalURL(std::filesystem::path("/d") / in).filename(), out)
            << in;
}

TEST_F(DownloadMonitorTest, BrowserDownloadIsListedFollowedAndReportedUnderItsFinalName) {
    auto p = publish("Report.pdf.download", {.total = 1000});
    ASSERT_EQ(monitor.downloads->size(), 1u);
    EXPECT_EQ(monitor.downloads->front().url, folder / "Report.pdf.download");
    EXPECT_FALSE(monitor.downloads->front().airDrop);

    // 250 of the 1000 units give the fraction 0.25; the zero advance lets the queued change reach
    // the entry.
    progress.setCompleted(p, 250);
    loop.advance(rt::Duration(0));
    EXPECT_DOUBLE_EQ(monitor.downloads->front().fraction, 0.25);
    EXPECT_EQ(monitor.downloads->front().completed, 250);
    EXPECT_EQ(monitor.downloads->front().total, 1000);

    progress.finish(p);
    progress.unpublish(p);
    // Stops 0.01 s short of the delay: the entry must be gone by now while the report is still
    // pending. The next 0.01 s completes the 0.6 s, which pins the delay from both sides.
    loop.advance(rt::seconds(0.59));
    EXPECT_TRUE(monitor.downloads->empty());
    EXPECT_TRUE(finished.empty()) << "the report waits 0.6 s";
    loop.advance(rt::seconds(0.01));
    EXPECT_THAT(finished, testing::ElementsAre(std::pair<std::string, bool>{"Report.pdf", false}));
}

// The state a progress object is left in just before it is unpublished, and whether a report must
// follow.
struct EndCase {
    const char* name;
    double fraction;
    int64_t completed, total;
    bool finishedFlag, cancelled, reported;
};

TEST_F(DownloadMonitorTest, WhatCountsAsFinishedWhenUnpublished) {
    // The fraction alone is enough at 0.9995 but not at 0.998. All bytes present (1000 of 1000) is
    // enough even at a fraction of 0.5, and so is the finished flag at 0.2. Cancelling overrules
    // all three, as the last case has every sign of success and still gives no report. A total of
    // -1 keeps the byte count from deciding the other cases.
    const EndCase cases[] = {
        {"almostAll", 0.9995, 0, -1, false, false, true},
        {"notQuite", 0.998, 0, -1, false, false, false},
        {"allBytes", 0.5, 1000, 1000, false, false, true},
        {"finishedFlag", 0.2, 0, -1, true, false, true},
        {"cancelledAtFull", 1.0, 1000, 1000, true, true, false},
    };
    for (const auto& c : cases) {
        // Each case counts its own reports; end() has already waited out the delay of the case
        // before, so none of its reports can arrive late.
        finished.clear();
        auto p = publish(std::string(c.name) + ".bin.part", {.total = c.total});
        // These fields are written straight to the object with no announcement, so the verdict has
        // to come from what the object holds when it is unpublished.
        p->fractionCompleted = c.fraction;
        p->completedUnitCount = c.completed;
        p->isFinished = c.finishedFlag;
        p->isCancelled = c.cancelled;
        end(p);
        EXPECT_EQ(finished.size(), c.reported ? 1u : 0u) << c.name;
        EXPECT_TRUE(monitor.downloads->empty()) << c.name;
    }
}

TEST_F(DownloadMonitorTest, AirDropReceivesKindsAndMissingFields) {
    publish("photo.heic", {.kind = OperationKind::receiving});
    publish("nokind.zip.download", {.kindGiven = false});
    publish("copy.zip", {.kind = OperationKind::copying});
    publish("info.zip", {.kind = OperationKind::receiving, .urlInUserInfo = true, .kindInUserInfo = true});
    // The fraction is set by hand and then announced, since setting the field alone tells no one.
    auto negative = publish("neg.bin", {.total = 10});
    negative->fractionCompleted = -1;
    negative->announceFraction();
    loop.advance(rt::Duration(0));

    // Five were published and the copy is left out, so the entries in order of publishing are
    // photo, nokind, info and neg.
    const auto& list = monitor.downloads.value();
    ASSERT_EQ(list.size(), 4u) << "the copy is never listed";
    EXPECT_TRUE(list[0].airDrop);
    EXPECT_FALSE(list[1].airDrop) << "no kind counts as a download";
    EXPECT_TRUE(list[2].airDrop) << "the kind and URL from the user info";
    EXPECT_EQ(list[3].fraction, 0) << "a negative fraction shows as 0";
}

TEST_F(DownloadMonitorTest, AirDropFinishReportsTheFlag) {
    auto p = publish("photo.heic", {.kind = OperationKind::receiving, .total = 5});
    // The name has no partial ending, so it is reported unchanged; what this adds is that the flag
    // survives from the entry to the delayed report.
    progress.finish(p);
    end(p);
    EXPECT_THAT(finished, testing::ElementsAre(std::pair<std::string, bool>{"photo.heic", true}));
}

TEST_F(DownloadMonitorTest, StartTwiceSubscribesOnceAndStopEmptiesButKeepsScheduledReports) {
    monitor.start(folder);
    EXPECT_EQ(progress.subscriberCount(), 1u);
    auto a = publish("a.zip.download", {.total = 10});
    publish("b.zip.download", {.total = 10});
    progress.finish(a);
    progress.unpublish(a);
    // 0.1 s here and 0.5 s after the stop make up the 0.6 s, so the report falls due when the
    // monitor no longer listens. The file b was not finished and must not be reported by the stop.
    loop.advance(rt::seconds(0.1));
    monitor.stop();
    EXPECT_TRUE(monitor.downloads->empty());
    EXPECT_EQ(progress.subscriberCount(), 0u);
    loop.advance(rt::seconds(0.5));
    EXPECT_THAT(finished, testing::ElementsAre(std::pair<std::string, bool>{"a.zip", false}));
}

TEST_F(DownloadMonitorTest, ProgressPublishedTwiceGivesOneEntry) {
    // The same progress object announced again (a writer that republishes
    // after a pause) must not leave a second entry that never goes away.
    auto p = publish("twice.iso.download", {.total = 100});
    progress.republish(p);
    loop.advance(rt::Duration(0));
    ASSERT_EQ(monitor.downloads->size(), 1u);
    progress.finish(p);
    end(p);
    EXPECT_TRUE(monitor.downloads->empty());
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(DownloadMonitorTest, AFractionChangeAfterTheRemovalChangesNothing) {
    auto p = publish("late.bin.download", {.total = 10});
    // Nothing turns the loop between the change and the removal, so both are pending together when
    // it next runs. The change must not bring the entry back.
    progress.setCompleted(p, 5);  // the hop is still queued
    progress.unpublish(p);
    loop.advance(rt::seconds(1));
    EXPECT_TRUE(monitor.downloads->empty());
}

}  // namespace
}  // namespace watchers

namespace watchers {
namespace {

// The Linux backend: a browser's partial file in a real folder, written by
// the test, shows its bytes and ends as the completed file.
TEST(DownloadMonitorOnPartialFiles, FollowsAGrowingFileToItsFinalName) {
    testsupport::TempHome home;
    const auto downloads = home.path() / "Downloads";
    std::filesystem::create_directories(downloads);
    rt::VirtualLoop loop;
    platform::PartialFileProgress service(loop);
    DownloadMonitor monitor(loop, service);
    std::vector<std::filesystem::path> finished;
    monitor.onFinish = [&](const std::filesystem::path& url, bool) { finished.push_back(url); };
    monitor.start(downloads);
    // Repeats until the condition holds, for at most 200 rounds of 0.5 s, that is 100 s of virtual
    // time from the advances. The service sees the folder through the loop, so a fixed single
    // advance would not be enough to rely on. The condition is asked once more at the end, which
    // makes a timeout come back as false.
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            loop.advance(rt::seconds(0.5));
            loop.runUntil(done, std::chrono::milliseconds(50));
        }
        return done();
    };

    // The stream is a temporary, closed at the end of the statement, so the bytes are in the file
    // before the loop turns.
    std::ofstream(downloads / "linux.iso.crdownload") << std::string(300, 'x');
    ASSERT_TRUE(until([&] { return monitor.downloads->size() == 1; }));
    // Opened for appending, as a plain open would cut the file to nothing: 300 bytes and 700 more
    // make the 1000 awaited below.
    std::ofstream(downloads / "linux.iso.crdownload", std::ios::app) << std::string(700, 'x');
    ASSERT_TRUE(until([&] { return monitor.downloads->front().completed == 1000; }));
    // A partial file does not tell how long it will become, so the total stays at zero or below.
    EXPECT_LE(monitor.downloads->front().total, 0);

    // The rename to the name without the partial ending is what marks the download as complete
    // here; the report must carry that full path.
    std::filesystem::rename(downloads / "linux.iso.crdownload", downloads / "linux.iso");
    ASSERT_TRUE(until([&] { return !finished.empty(); }));
    EXPECT_TRUE(monitor.downloads->empty());
    EXPECT_EQ(finished, std::vector<std::filesystem::path>{downloads / "linux.iso"});
}

}  // namespace
}  // namespace watchers
