/*
 * Checks the file helpers against the real file system, in a temporary folder made for each test:
 * reading, atomic replacement, folder creation, removal of trees and watching a folder. Most tests
 * compare content, mode or error code, and those on atomic writes also list the folder to see that
 * no temporary file stayed behind. Steps that need lower rights or a process-wide limit run in a
 * child process, whose exit code carries the result back. The watcher tests collect events on a
 * loop and wait for the ones they caused.
 */
#include "rt/Files.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/wait.h>
#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testsupport::inChild;

// Keeps the permission bits with set-id and sticky, and drops the file type that shares the field.
// Links are followed, and a path that cannot be read gives 0.
mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The umask can be read only by setting it, so it is changed for a moment and put straight back.
// It belongs to the whole process; no other thread may create files meanwhile.
mode_t currentUmask() {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
}

// Names in the folder, so a test can see that no temporary file was left.
std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // The file system lists names in no fixed order, so they are sorted before tests compare them.
    std::sort(names.begin(), names.end());
    return names;
}

class FilesTest : public ::testing::Test {
protected:
    fs::path dir() const { return home.path(); }
    testsupport::TempHome home;
};

TEST_F(FilesTest, ReadFileReturnsExactBytesOrNothing) {
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after "a".
    const std::string binary("a\0b\xff\n", 5);
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "bin", binary));
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "empty", ""));

    EXPECT_EQ(rt::readFile(dir() / "bin"), binary);
    // An empty file gives an empty string, which callers can tell from the missing value of a file
    // that is not there.
    EXPECT_EQ(rt::readFile(dir() / "empty"), std::string());
    EXPECT_EQ(rt::readFile(dir() / "missing"), std::nullopt);
    EXPECT_EQ(rt::readFile(dir()), std::nullopt) << "a folder is not a file";
    // Files whose size the kernel reports as 0 are read to their end.
    auto status = rt::readFile("/proc/self/status");
    ASSERT_TRUE(status);
    EXPECT_THAT(*status, HasSubstr("Pid:"));
}

TEST_F(FilesTest, AtomicWriteReplacesContentAndLeavesNoTemporaryFile) {
    const auto file = dir() / "settings.json";
    ASSERT_TRUE(rt::writeFileAtomic(file, "first"));
    ASSERT_TRUE(rt::writeFileAtomic(file, "second, longer"));
    // Shorter than the text before it, so bytes left over from the earlier content would show.
    ASSERT_TRUE(rt::writeFileAtomic(file, "3"));
    EXPECT_EQ(rt::readFile(file), "3");
    EXPECT_EQ(entries(dir()), std::vector<std::string>{"settings.json"});
}

TEST_F(FilesTest, ReadRegularFileRefusesWhatIsNoModestRegularFile) {
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "ten", "0123456789", 0640));
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "eleven", "0123456789+"));
    // Opening a pipe for reading normally waits for a writer. There is none here, so a reader that
    // did not guard against it would hang.
    ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
    // A device that never ends: the refusal has to come from the file's type, not from reading
    // until the limit.
    fs::create_symlink("/dev/zero", dir() / "zero");
    fs::create_symlink("ten", dir() / "link");
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"ten", 0},       {"link", 0},   {"eleven", EFBIG},   {"pipe", EINVAL},
        {"zero", EINVAL}, {".", EISDIR}, {"missing", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With a limit of 10, the file of ten bytes is read whole and the one of eleven is
        // refused, not cut short.
        auto read = rt::readRegularFile(dir() / c.name, 10);
        EXPECT_EQ(read.result.error, c.error) << read.result.message;
        EXPECT_EQ(read.data, c.error ? "" : "0123456789");
        EXPECT_EQ(read.mode, c.error ? 0u : 0640u);
        // A refusal has to name the file. On success the text looked for is empty, which any
        // message contains.
        EXPECT_THAT(read.result.message, HasSubstr(c.error ? c.name : ""));
    }
}

// The reader of every file another program or the user can place: what is
// refused reads as absent, with one line to the refusal log; what is simply
// not there, silently.
std::vector<std::string> refusals;
TEST_F(FilesTest, PlacedFilesThatAreRefusedReadAsAbsentWithOneLogLine) {
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "ten", "0123456789"));
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "eleven", "0123456789+"));
    ASSERT_EQ(::mkfifo((dir() / "pipe").c_str(), 0600), 0);
    refusals.clear();
    // The function captures nothing and so writes to a list outside the test, which is why that
    // list is emptied first.
    rt::setRefusalLog([](std::string_view line) { refusals.emplace_back(line); });
    struct Case {
        const char* name;
        bool read;
        bool logged;
    };
    // "ten/below" uses a file as if it were a folder. It counts as not there, like the missing
    // one, and must stay silent.
    for (const Case& c : {Case{"ten", true, false}, Case{"missing", false, false},
                          Case{"ten/below", false, false}, Case{"pipe", false, true},
                          Case{"eleven", false, true}, Case{".", false, true}}) {
        SCOPED_TRACE(c.name);
        const size_t before = refusals.size();
        EXPECT_EQ(rt::readPlacedFile(dir() / c.name, 10).has_value(), c.read);
        ASSERT_EQ(refusals.size(), before + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_THAT(refusals.back(), HasSubstr((dir() / c.name).string()));
        }
    }
    // Takes the function out again, so refusals in later tests do not end up in this list.
    rt::setRefusalLog(nullptr);
}

TEST_F(FilesTest, AtomicWriteOfANameThatFillsTheLimit) {
    // The longest name the system allows. A temporary name made by adding to the target's name
    // would be too long, so it has to be formed in another way.
    const std::string name(NAME_MAX, 'n');
    ASSERT_TRUE(rt::writeFileAtomic(dir() / name, "first"));
    ASSERT_TRUE(rt::writeFileAtomic(dir() / name, "second"));
    EXPECT_EQ(rt::readFile(dir() / name), "second");
    EXPECT_EQ(entries(dir()), std::vector<std::string>{name});
}

TEST_F(FilesTest, AtomicWriteModes) {
    struct Case {
        const char* name;
        std::optional<mode_t> existing;  // mode of a file already there
        std::optional<mode_t> given;
        mode_t expected;
    };
    // What an ordinary new file would get: with a umask of 022 this is 0666 & ~022 = 0644.
    const mode_t fresh = 0666 & ~currentUmask();
    const Case cases[] = {
        {"new file gets the default", std::nullopt, std::nullopt, fresh},
        {"new file gets the given mode", std::nullopt, 0600, 0600},
        {"existing mode is kept", 0640, std::nullopt, 0640},
        {"given mode wins over the existing one", 0640, 0604, 0604},
        {"given mode is not reduced by the umask", std::nullopt, 0666, 0666},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own for each row, so no mode carries over from the row before.
        const auto file = dir() / ("f" + std::to_string(n++));
        if (c.existing) {
            ASSERT_TRUE(rt::writeFileAtomic(file, "old"));
            ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
        }
        ASSERT_TRUE(rt::writeFileAtomic(file, "new", c.given));
        EXPECT_EQ(modeOf(file), c.expected);
        EXPECT_EQ(rt::readFile(file), "new");
    }
}

TEST_F(FilesTest, AtomicWriteReplacesASymbolicLinkInsteadOfItsTarget) {
    const auto target = dir() / "target";
    const auto link = dir() / "link";
    ASSERT_TRUE(rt::writeFileAtomic(target, "target"));
    fs::create_symlink(target, link);
    // The rename puts the new file in the place of the link itself, so the target keeps its
    // content.
    ASSERT_TRUE(rt::writeFileAtomic(link, "replaced"));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(rt::readFile(link), "replaced");
    EXPECT_EQ(rt::readFile(target), "target");
}

TEST_F(FilesTest, AtomicWriteFailuresLeaveTheOldStateAndNoTemporaryFile) {
    // A folder stands where the file should go: the rename fails after the
    // temporary file was fully written.
    const auto folder = dir() / "taken";
    fs::create_directory(folder);
    auto r = rt::writeFileAtomic(folder, "data");
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, EISDIR);
    EXPECT_THAT(r.message, HasSubstr("taken"));
    EXPECT_TRUE(fs::is_directory(folder));

    // The folder does not exist.
    auto missing = rt::writeFileAtomic(dir() / "no" / "such" / "file", "data");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error, ENOENT);

    // Only the folder made by the test is left, so neither failed write left a temporary file or
    // created the missing folders.
    EXPECT_EQ(entries(dir()), std::vector<std::string>{"taken"});
}

TEST_F(FilesTest, AtomicWriteIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    const auto folder = dir() / "locked";
    const auto file = folder / "data.json";
    ASSERT_TRUE(rt::createDirectories(folder, 0777));
    // The file itself may be written by anyone. The failure must therefore come from the folder,
    // where the temporary file cannot be created.
    ASSERT_TRUE(rt::writeFileAtomic(file, "old", 0666));
    ASSERT_EQ(::chmod(dir().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    // Root is not held back by folder modes, so the attempt runs in a child with lower rights. It
    // ends with 0 for the expected EACCES, 1 if the write succeeded and 2 for another error.
    int code = inChild(
        [&] {
            auto r = rt::writeFileAtomic(file, "new");
            return r ? 1 : (r.error == EACCES ? 0 : 2);
        },
        true);
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rt::readFile(file), "old");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"data.json"});
}

TEST_F(FilesTest, AtomicWriteThatFailsHalfwayKeepsTheOldFile) {
    // A file-size limit makes the write itself fail after part of the data.
    const auto file = dir() / "big.bin";
    ASSERT_TRUE(rt::writeFileAtomic(file, "old"));
    // The limit and the ignored signal stay with a process until it ends, so they are set in a
    // child.
    int code = inChild([&] {
        // Going over the limit sends this signal, which would end the process. When it is ignored,
        // the write fails with EFBIG instead.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {
            4096, 4096
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // 65536 bytes against a limit of 4096, so part of the data is written before the failure.
        auto r = rt::writeFileAtomic(file, std::string(64 * 1024, 'x'));
        return r ? 1 : (r.error == EFBIG ? 0 : 2);
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(rt::readFile(file), "old");
    EXPECT_EQ(entries(dir()), std::vector<std::string>{"big.bin"});
}

TEST_F(FilesTest, RemoveTreeOpensUpFoldersTheirOwnerLocked) {
    // A link in the tree leads to a locked folder outside it, which must
    // keep its mode: links are removed, not followed.
    const auto outside = dir() / "outside";
    ASSERT_TRUE(rt::createDirectories(outside / "locked", 0500));
    ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);  // the child works here as "nobody"
    const auto tree = dir() / "tree";
    int code = inChild(
        [&] {
            std::error_code ec;
            struct Folder {
                const char* name;
                mode_t mode;
            };
            // The first can be listed but not changed, the second changed but not listed, and the
            // third allows nothing. Each contains a folder with the same mode, so rights have to
            // be opened at both levels.
            for (const Folder& f :
                 {Folder{"read-only", 0500}, Folder{"unlistable", 0300}, Folder{"closed", 0000}}) {
                // Everything is created before the modes are set, and the inner folder is locked
                // before the outer, since nothing inside can be reached afterwards.
                fs::create_directories(tree / f.name / "inner", ec);
                std::ofstream(tree / f.name / "inner" / "file") << "x";
                std::ofstream(tree / f.name / "file") << "x";
                ::chmod((tree / f.name / "inner").c_str(), f.mode);
                ::chmod((tree / f.name).c_str(), f.mode);
            }
            fs::create_directory_symlink(outside, tree / "link", ec);
            auto removed = rt::removeTree(tree);
            // Looks at the path without following links, so a link left in its place would count
            // as still there.
            return removed && !fs::exists(fs::symlink_status(tree)) ? 0 : 1;
        },
        true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(modeOf(outside / "locked"), 0500u);
    // A tree that is not there counts as removed, so callers need not check first.
    EXPECT_TRUE(rt::removeTree(dir() / "absent"));
}

TEST_F(FilesTest, CreateDirectoriesMakesParentsWithTheExactMode) {
    // This umask would cut the requested 0775 to 0750. The parents have to come out with the full
    // mode as well.
    const mode_t saved = ::umask(027);
    const auto deep = dir() / "a" / "b" / "c";
    auto r = rt::createDirectories(deep, 0775);
    ::umask(saved);
    ASSERT_TRUE(r) << r.message;
    for (const auto& p : {dir() / "a", dir() / "a" / "b", deep}) EXPECT_EQ(modeOf(p), 0775u) << p;

    // Existing folders are fine and keep their mode.
    ASSERT_EQ(::chmod(deep.c_str(), 0700), 0);
    EXPECT_TRUE(rt::createDirectories(deep, 0755));
    // A trailing slash must not be taken for a further, nameless folder.
    EXPECT_TRUE(rt::createDirectories(deep.string() + "/", 0755));
    EXPECT_EQ(modeOf(deep), 0700u);

    // A file in the way is an error, at the end or in the middle.
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "file", ""));
    EXPECT_EQ(rt::createDirectories(dir() / "file").error, ENOTDIR);
    EXPECT_EQ(rt::createDirectories(dir() / "file" / "below").error, ENOTDIR);
}

// Gathers the events of all batches in one list, so a test does not depend on how the watcher
// groups them.
class FolderWatcherTest : public FilesTest {
protected:
    using Event = rt::FolderWatcher::Event;

    // The watch lasts as long as the returned object, so the test has to keep it. The callback
    // writes into this fixture's list.
    std::unique_ptr<rt::FolderWatcher> start(uint32_t changes = rt::FolderWatcher::all) {
        std::string error;
        auto w = rt::FolderWatcher::watch(
            loop, dir(),
            [this](const std::vector<Event>& batch) {
                events.insert(events.end(), batch.begin(), batch.end());
            },
            changes, &error);
        EXPECT_TRUE(w) << error;
        return w;
    }

    // True if any one of the given changes was reported for the name, so passing all of them asks
    // whether it appeared at all.
    bool seen(const std::string& name, uint32_t change) const {
        return std::any_of(events.begin(), events.end(),
                           [&](const Event& e) { return e.name == name && (e.changes & change); });
    }

    // Gives up after 20 seconds and returns false, so a missing event fails the test instead of
    // hanging it.
    bool waitFor(const std::string& name, uint32_t change) {
        return loop.runUntil([&] { return seen(name, change); }, std::chrono::seconds(20));
    }

    rt::VirtualLoop loop;
    std::vector<Event> events;
};

TEST_F(FolderWatcherTest, ReportsEntriesThatChange) {
    auto w = start();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->folder(), dir());

    ASSERT_TRUE(rt::writeFileAtomic(dir() / "shot.png", "png"));
    // An atomic write shows up as its temporary file being renamed in.
    ASSERT_TRUE(waitFor("shot.png", rt::FolderWatcher::movedIn));

    { std::ofstream(dir() / "log.txt") << "line"; }
    // The file's creation comes before its writing, so the check for it below needs no wait of its
    // own.
    ASSERT_TRUE(waitFor("log.txt", rt::FolderWatcher::written));
    EXPECT_TRUE(seen("log.txt", rt::FolderWatcher::created));

    fs::rename(dir() / "log.txt", dir() / "old.txt");
    ASSERT_TRUE(waitFor("old.txt", rt::FolderWatcher::movedIn));
    EXPECT_TRUE(seen("log.txt", rt::FolderWatcher::movedOut));

    fs::remove(dir() / "old.txt");
    ASSERT_TRUE(waitFor("old.txt", rt::FolderWatcher::deleted));

    fs::create_directory(dir() / "sub");
    ASSERT_TRUE(waitFor("sub", rt::FolderWatcher::created));
    auto sub =
        std::find_if(events.begin(), events.end(), [](const Event& e) { return e.name == "sub"; });
    EXPECT_TRUE(sub->isFolder);

    // Changes inside a subfolder are not the folder's own.
    events.clear();
    std::ofstream(dir() / "sub" / "inner") << "x";
    fs::remove(dir() / "sub" / "inner");
    // A marker written after the changes in the subfolder: once it has been reported, an event for
    // "inner" would have come too, so its absence means something.
    std::ofstream(dir() / "after") << "x";
    ASSERT_TRUE(waitFor("after", rt::FolderWatcher::written));
    EXPECT_FALSE(seen("inner", rt::FolderWatcher::all));
}

TEST_F(FolderWatcherTest, DeliversOnlyTheChangesAskedFor) {
    auto w = start(rt::FolderWatcher::written);
    ASSERT_TRUE(w);
    // Creating the file also causes a change of another kind, which must be filtered out and not
    // delivered with the one asked for.
    std::ofstream(dir() / "a") << "x";
    ASSERT_TRUE(waitFor("a", rt::FolderWatcher::written));
    for (const auto& e : events) EXPECT_EQ(e.changes, rt::FolderWatcher::written) << e.name;
}

TEST_F(FolderWatcherTest, ReportsTheFolderGoingAwayOnceAndThenStops) {
    const auto folder = dir() / "watched";
    fs::create_directory(folder);
    std::vector<Event> got;
    auto w = rt::FolderWatcher::watch(loop, folder, [&](const std::vector<Event>& b) {
        got.insert(got.end(), b.begin(), b.end());
    });
    ASSERT_TRUE(w);
    // The folder itself is renamed, not an entry in it, so the event has an empty name.
    fs::rename(folder, dir() / "moved");
    ASSERT_TRUE(loop.runUntil([&] { return !got.empty(); }, std::chrono::seconds(20)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].changes, rt::FolderWatcher::folderGone);
    EXPECT_EQ(got[0].name, "");

    // The folder lives on under its new name, and a watch that was still active could report this
    // file.
    std::ofstream(dir() / "moved" / "late") << "x";
    loop.runPending();
    EXPECT_EQ(got.size(), 1u) << "nothing after the folder went away";
}

TEST_F(FolderWatcherTest, NothingArrivesAfterDestruction) {
    auto w = start();
    ASSERT_TRUE(w);
    std::ofstream(dir() / "before") << "x";
    // The change was made before the watcher went but not yet delivered. It must be dropped,
    // because the callback may refer to things that are gone by then.
    w.reset();
    loop.runPending();
    EXPECT_TRUE(events.empty());
}

TEST_F(FolderWatcherTest, UnwatchableFoldersAreReported) {
    ASSERT_TRUE(rt::writeFileAtomic(dir() / "plain", ""));
    // Both a missing path and a plain file give no watcher, and the error text names the path.
    for (const auto& path : {dir() / "missing", dir() / "plain"}) {
        std::string error;
        auto w = rt::FolderWatcher::watch(
            loop, path, [](const std::vector<Event>&) {}, rt::FolderWatcher::all, &error);
        EXPECT_FALSE(w) << path;
        EXPECT_THAT(error, HasSubstr(path.string()));
    }
}

}  // namespace
