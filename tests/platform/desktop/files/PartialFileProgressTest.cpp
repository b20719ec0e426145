/*
 * Checks how PartialFileProgress turns the partial download files of a folder into Progress
 * objects for its subscribers. A table first fixes which names count as partial and which final
 * name each stands for. The fixture then subscribes to a folder under a temporary home, writes,
 * renames or removes files there, and reads the results from records its callback fills. Sampling
 * is due by virtual time while the worker answers in real time, so waits have to move both. A
 * download ends when the handler returned by the callback is run, and the progress then tells
 * finished from cancelled.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/desktop/files/PartialFileProgress.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// An empty `expected` means the name is not a partial file at all, which differs from a partial
// file with an empty final name.
struct FinalNameCase {
    const char* name;
    const char* input;
    std::optional<std::string> expected;
};

class PartialFinalName : public ::testing::TestWithParam<FinalNameCase> {};

TEST_P(PartialFinalName, StandsForTheFinalFile) {
    EXPECT_EQ(PartialFileProgress::finalName(GetParam().input), GetParam().expected);
}

// Only the last extension comes off, in either case of letters: a.tar.gz.download gives a.tar.gz.
// A name that starts with a dot stands for nothing, even though .cache.part ends in a known
// extension.
INSTANTIATE_TEST_SUITE_P(
    Table, PartialFinalName,
    ::testing::Values(FinalNameCase{"Firefox", "report.pdf.part", "report.pdf"},
                      FinalNameCase{"Chromium", "disk.iso.crdownload", "disk.iso"},
                      FinalNameCase{"Unconfirmed", "Unconfirmed 123.crdownload", "Unconfirmed 123"},
                      FinalNameCase{"WebKit", "a.tar.gz.download", "a.tar.gz"},
                      FinalNameCase{"UpperCase", "movie.mkv.PART", "movie.mkv"},
                      FinalNameCase{"Plain", "report.pdf", std::nullopt},
                      FinalNameCase{"Hidden", ".cache.part", std::nullopt},
                      FinalNameCase{"OnlyExtension", "part", std::nullopt},
                      FinalNameCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

class PartialFileProgressTest : public ::testing::Test {
protected:
    // Held by shared pointer, so the test's vector and the unpublishing handler look at the same
    // record even after the vector has grown and moved its elements.
    struct Seen {
        std::shared_ptr<Progress> progress;
        bool unpublished = false;
    };

    void SetUp() override {
        downloads = home.path() / "Downloads";
        fs::create_directories(downloads);
    }

    // `into` is captured by reference and has to outlive the subscription. The returned handler
    // holds its own reference to the record.
    FileProgress::Subscriber subscribe(std::vector<std::shared_ptr<Seen>>& into) {
        return service.addSubscriber(downloads, [&into](std::shared_ptr<Progress> progress) {
            auto seen = std::make_shared<Seen>(Seen{progress});
            into.push_back(seen);
            return FileProgress::Unpublishing([seen] { seen->unpublished = true; });
        });
    }

    // Appends by default, so sizes add up over calls. The stream closes on return, which puts the
    // bytes in the file before the next sample is taken.
    void write(const std::string& name, size_t bytes, bool append = true) {
        std::ofstream out(downloads / name, append ? std::ios::app : std::ios::trunc);
        out << std::string(bytes, 'x');
    }

    // Moves virtual time a sample on, then waits for the worker's answer.
    bool sampleUntil(const std::function<bool()>& done) {
        // At most 200 rounds of half a virtual second, or 100 virtual seconds. Each round waits up
        // to 50 ms of real time, so a condition that stays false gives up after about ten seconds.
        for (int i = 0; i < 200 && !done(); ++i) {
            loop.advance(rt::seconds(0.5));
            loop.runUntil(done, std::chrono::milliseconds(50));
        }
        return done();
    }

    testsupport::TempHome home;
    fs::path downloads;
    // Declared before the service, which is built on it and so has to be destroyed first.
    rt::VirtualLoop loop;
    PartialFileProgress service{loop};
    std::vector<std::shared_ptr<Seen>> seen;
};

TEST_F(PartialFileProgressTest, AGrowingFileEndsAsTheCompletedFile) {
    auto sub = subscribe(seen);
    write("setup.bin.part", 10);
    ASSERT_TRUE(sampleUntil([&] { return !seen.empty(); }));
    ASSERT_EQ(seen.size(), 1u);
    auto& p = *seen[0]->progress;
    EXPECT_EQ(p.fileURL, downloads / "setup.bin.part");
    EXPECT_EQ(p.fileOperationKind, FileOperationKind::downloading);
    // While the file grows its final size is unknown, and -1 says so.
    EXPECT_EQ(p.totalUnitCount, -1);
    int announced = 0;
    // Counting starts after publication, so the first 10 bytes are not among the announcements.
    auto counting = p.fractionChanged().sink([&](const rt::Unit&) { ++announced; });

    write("setup.bin.part", 90);
    ASSERT_TRUE(sampleUntil([&] { return p.completedUnitCount == 100; }));
    EXPECT_EQ(announced, 1);
    // An unchanged size announces nothing.
    loop.advance(rt::seconds(2));
    // The condition is never true, so the loop runs the full 100 ms and gives the worker time to
    // answer the samples that fell due.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(announced, 1);

    // Growth and rename follow at once, so the size of 128 (10 + 90 + 28) may never be sampled
    // under the partial name. The closing count has to hold all the same.
    write("setup.bin.part", 28);
    fs::rename(downloads / "setup.bin.part", downloads / "setup.bin");
    ASSERT_TRUE(sampleUntil([&] { return seen[0]->unpublished; }));
    EXPECT_TRUE(p.isFinished);
    EXPECT_FALSE(p.isCancelled);
    EXPECT_EQ(p.completedUnitCount, 128);
    EXPECT_EQ(p.totalUnitCount, 128);
    EXPECT_EQ(p.fractionCompleted, 1.0);
    // At least two and not exactly two, as a sample may or may not fall between the last write and
    // the rename.
    EXPECT_GE(announced, 2);
    EXPECT_EQ(seen.size(), 1u);
    // Nothing is left to sample: the timer stops.
    EXPECT_FALSE(service.isSampling());
    service.removeSubscriber(sub);
    EXPECT_EQ(service.folderCount(), 0u);
}

struct EndingCase {
    const char* name;
    // Firefox keeps an empty file under the final name while it writes.
    bool placeholder;
    bool renamed;
    bool finished;
};

class PartialFileProgressEnding : public PartialFileProgressTest,
                                  public ::testing::WithParamInterface<EndingCase> {};

TEST_P(PartialFileProgressEnding, FinishesOnlyWhenTheFinalFileHoldsTheBytes) {
    const auto& c = GetParam();
    auto sub = subscribe(seen);
    // With a placeholder, photo.jpg exists from the start, so its existence alone cannot mean
    // success. In RemovedBesidePlaceholder it stays at 0 bytes against the 64 written, and the
    // download counts as cancelled.
    if (c.placeholder) write("photo.jpg", 0);
    write("photo.jpg.part", 64);
    ASSERT_TRUE(sampleUntil([&] { return !seen.empty(); }));
    // The 64 bytes must have been seen before the file goes, since a removed file can no longer be
    // measured.
    ASSERT_TRUE(sampleUntil([&] { return seen[0]->progress->completedUnitCount == 64; }));
    if (c.renamed)
        fs::rename(downloads / "photo.jpg.part", downloads / "photo.jpg");
    else
        fs::remove(downloads / "photo.jpg.part");
    ASSERT_TRUE(sampleUntil([&] { return seen[0]->unpublished; }));
    EXPECT_EQ(seen[0]->progress->isFinished, c.finished);
    EXPECT_EQ(seen[0]->progress->isCancelled, !c.finished);
    service.removeSubscriber(sub);
}

INSTANTIATE_TEST_SUITE_P(Table, PartialFileProgressEnding,
                         ::testing::Values(EndingCase{"Renamed", false, true, true},
                                           EndingCase{"RenamedOverPlaceholder", true, true, true},
                                           EndingCase{"Removed", false, false, false},
                                           EndingCase{"RemovedBesidePlaceholder", true, false,
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Of the entries made before subscribing only early.iso.crdownload qualifies. The others fail by
// extension, leading dot, file type or depth: the subfolder is not searched.
TEST_F(PartialFileProgressTest, FindsWhatIsAlreadyThereAndOnlyRegularPartialFiles) {
    write("early.iso.crdownload", 5);
    write("done.zip", 5);
    write(".hidden.part", 5);
    fs::create_directories(downloads / "folder.part");
    fs::create_directories(downloads / "sub");
    std::ofstream(downloads / "sub" / "deep.bin.part") << "x";
    fs::create_symlink("/etc/passwd", downloads / "link.bin.part");
    // Opening a FIFO for reading blocks until a writer comes, so a worker that opened this one
    // would hang.
    ASSERT_EQ(::mkfifo((downloads / "pipe.bin.part").c_str(), 0600), 0);

    auto sub = subscribe(seen);
    ASSERT_TRUE(sampleUntil([&] { return !seen.empty(); }));
    // A later arrival is heard through the folder's events.
    write("late.deb.download", 7);
    // Waits for two or more, then lets further samples pass before asking for exactly two, so a
    // wrongly published entry has time to show up.
    ASSERT_TRUE(sampleUntil([&] { return seen.size() >= 2; }));
    loop.advance(rt::seconds(1));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0]->progress->fileURL, downloads / "early.iso.crdownload");
    EXPECT_EQ(seen[0]->progress->completedUnitCount, 5);
    EXPECT_EQ(seen[1]->progress->fileURL, downloads / "late.deb.download");

    // A second subscriber of the folder hears of both at once, and a removed
    // one of nothing more.
    std::vector<std::shared_ptr<Seen>> second;
    // The loop does not run between subscribing and the check, so the callback has to be called
    // inside addSubscriber. Both subscribers get the same Progress objects, not copies.
    auto other = subscribe(second);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0]->progress, seen[0]->progress);
    service.removeSubscriber(other);
    fs::remove(downloads / "early.iso.crdownload");
    ASSERT_TRUE(sampleUntil([&] { return seen[0]->unpublished; }));
    // Neither leaving nor the later end of the download runs the handler of a removed subscriber.
    EXPECT_FALSE(second[0]->unpublished);
    service.removeSubscriber(sub);
}

TEST_F(PartialFileProgressTest, AFolderMadeLaterIsFollowedOnceThere) {
    const auto later = home.path() / "Later";
    std::vector<std::shared_ptr<Seen>> got;
    auto sub = service.addSubscriber(later, [&got](std::shared_ptr<Progress> progress) {
        got.push_back(std::make_shared<Seen>(Seen{progress}));
        return FileProgress::Unpublishing();
    });
    // The folder does not exist yet, so the service has to keep sampling until it appears,
    // although there is no file to measure.
    EXPECT_TRUE(service.isSampling());
    fs::create_directories(later);
    std::ofstream(later / "a.bin.part") << "abc";
    ASSERT_TRUE(sampleUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got[0]->progress->completedUnitCount, 3);
    service.removeSubscriber(sub);
    EXPECT_FALSE(service.isSampling());
}

}  // namespace
}  // namespace platform
