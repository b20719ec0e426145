/*
 * Tests the simulated workspace, the desktop workspace and the lookup of file and application
 * icons. The simulated one records requests and keeps its own list of running applications, so its
 * tests compare calls, return values and announcements. The desktop one is run against temporary
 * folders, where recycling must move the item and write a matching record, and against a small
 * script in place of the real opener. Trash on another file system needs a mount, so that test
 * works in a child process and sends its result back through a pipe. The icon tests build theme
 * folders whose pictures are found by path, not by content.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "platform/Bundle.h"
#include "platform/FileTypeIcons.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/Files.h"
#include "rt/Text.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using Action = SimWorkspace::Action;
using Call = SimWorkspace::Call;

// The application has no bundle path; a test that needs one sets it afterwards.
RunningApplication app(int pid, const char* bundleIdentifier, const char* name) {
    return RunningApplication{pid, bundleIdentifier, name, std::nullopt, ActivationPolicy::regular};
}

TEST(SimWorkspaceTest, RecordsEveryRequestInOrder) {
    testsupport::TempHome home;
    auto shot = home.path() / "shot.png";
    ASSERT_TRUE(rt::writeFileAtomic(shot, "png"));
    // Built without a trash folder, so recycle records the request, returns nullopt and leaves the
    // file where it is.
    SimWorkspace workspace;
    workspace.launch(app(77, "com.apple.Music", "Music"));

    EXPECT_TRUE(workspace.openURL(
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_TRUE(workspace.openFile(shot));
    // A refused request is recorded like a successful one, so the list below holds this call and
    // the unknown application too.
    EXPECT_FALSE(workspace.openFile(home.path() / "gone.png"));
    workspace.activateFileViewerSelecting({shot, home.path() / "b.mov"});
    EXPECT_FALSE(workspace.openApplication("/Applications/Unknown.app"));
    EXPECT_TRUE(workspace.activate(77));
    EXPECT_EQ(workspace.recycle(shot), std::nullopt);

    EXPECT_THAT(
        workspace.calls(),
        ElementsAre(
            Call{Action::openURL,
                 {"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"}},
            Call{Action::openFile, {shot.string()}},
            Call{Action::openFile, {(home.path() / "gone.png").string()}},
            Call{Action::activateFileViewer, {shot.string(), (home.path() / "b.mov").string()}},
            Call{Action::openApplication, {"/Applications/Unknown.app"}},
            Call{Action::activate, {"77"}}, Call{Action::recycle, {shot.string()}}));
    EXPECT_TRUE(fs::exists(shot));
}

TEST(SimWorkspaceTest, OpensOnlyAddressesWithAScheme) {
    // A scheme starts with a letter and ends at the first colon, with no spaces inside. That
    // refuses ":nothing" (empty), "1abc:x" (starts with a digit) and "a b:c" (holds a space).
    const std::vector<std::pair<const char*, bool>> rows = {
        {"https://example.com/a?b=c", true},
        {"ical://ekevent/123", true},
        {"x-apple.systempreferences:com.apple.Sound-Settings.extension", true},
        {"mailto:a@b.c", true},
        {"", false},
        {"example.com", false},
        {":nothing", false},
        {"1abc:x", false},
        {"a b:c", false},
    };
    SimWorkspace workspace;
    for (const auto& [url, opens] : rows) EXPECT_EQ(workspace.openURL(url), opens) << url;
    // Refused addresses count as well, so the number of calls equals the number of rows.
    EXPECT_EQ(workspace.calls().size(), rows.size());
}

TEST(SimWorkspaceTest, OpeningAnInstalledApplicationStartsItOnceAndBringsItToTheFront) {
    SimWorkspace workspace;
    workspace.install("com.apple.weather", "/System/Applications/Weather.app", "Weather");
    std::vector<RunningApplication> announced;
    auto subscription = workspace.didActivateApplication().sink([&](const RunningApplication& a) {
        // The announcement comes after the front has changed.
        EXPECT_EQ(workspace.frontmostApplication(), a);
        announced.push_back(a);
    });

    auto location = workspace.urlForApplication("com.apple.weather");
    ASSERT_EQ(location, fs::path("/System/Applications/Weather.app"));
    EXPECT_EQ(workspace.urlForApplication("com.apple.Music"), std::nullopt);

    EXPECT_TRUE(workspace.openApplication(*location));
    // The second request finds the application running: the list still holds one entry, but the
    // activation is announced again, which is why the same application is expected twice below.
    EXPECT_TRUE(workspace.openApplication(*location));
    auto running = workspace.runningApplications("com.apple.weather");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].localizedName, "Weather");
    EXPECT_EQ(running[0].bundlePath, *location);
    EXPECT_EQ(workspace.frontmostApplication(), running[0]);
    EXPECT_THAT(announced, ElementsAre(running[0], running[0]));
}

TEST(SimWorkspaceTest, RunningApplicationsKeepTheirOrderAndTheFrontFollowsThem) {
    SimWorkspace workspace;
    // A pid of 0 lets the workspace choose one, which launch returns. The 900 further down is kept
    // as given.
    int first = workspace.launch(app(0, "com.google.Chrome", "Chrome"));
    int second = workspace.launch(app(0, "com.google.Chrome", "Chrome Beta"));
    workspace.launch(app(900, "com.apple.notificationcenterui", "Notification Center"));
    EXPECT_NE(first, second);

    auto chromes = workspace.runningApplications("com.google.Chrome");
    ASSERT_EQ(chromes.size(), 2u);
    EXPECT_EQ(chromes[0].pid, first);
    EXPECT_EQ(chromes[1].pid, second);
    EXPECT_EQ(workspace.runningApplication(900)->localizedName, "Notification Center");
    EXPECT_EQ(workspace.runningApplication(12345), std::nullopt);

    // Activating an unknown pid changes nothing, and the three launches brought nothing to the
    // front either, so there is still no front application.
    EXPECT_FALSE(workspace.activate(12345));
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_TRUE(workspace.setFrontmost(second));
    EXPECT_EQ(workspace.frontmostApplication()->pid, second);
    // Quitting the front application leaves the front empty; it does not pass to the other Chrome,
    // which is still running.
    workspace.quit(second);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    EXPECT_EQ(workspace.runningApplications("com.google.Chrome").size(), 1u);
}

TEST(SimWorkspaceTest, RecycleMovesIntoTheTrashUnderAFreeName) {
    testsupport::TempHome home;
    auto trash = home.path() / "Trash";
    // Given a trash folder, the simulation really moves files.
    SimWorkspace workspace(trash);
    auto first = home.path() / "a" / "shot.png";
    auto second = home.path() / "b" / "shot.png";
    rt::createDirectories(first.parent_path());
    rt::createDirectories(second.parent_path());
    ASSERT_TRUE(rt::writeFileAtomic(first, "1"));
    ASSERT_TRUE(rt::writeFileAtomic(second, "2"));

    // The first item keeps its name. The second finds "shot.png" taken and becomes "shot 2.png",
    // with the number before the extension. The third call fails because the first file has
    // already left its place.
    EXPECT_EQ(workspace.recycle(first), trash / "shot.png");
    EXPECT_EQ(workspace.recycle(second), trash / "shot 2.png");
    EXPECT_EQ(workspace.recycle(first), std::nullopt);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(rt::readFile(trash / "shot 2.png"), "2");
}

TEST(SimWorkspaceTest, IconsAndNotifications) {
    SimWorkspace workspace;
    workspace.setIcon("/Applications/Velka Notch.app", "/icons/velka.png");
    EXPECT_EQ(workspace.iconForFile("/Applications/Velka Notch.app"),
              (Icon{"/Applications/Velka Notch.app", "/icons/velka.png"}));
    // Without a picture of its own, the file still gets an icon keyed by its path, with an empty
    // image.
    EXPECT_EQ(workspace.iconForFile("/tmp/x.txt"), (Icon{"/tmp/x.txt", {}}));

    // An application's icon is looked up by its bundle path, so this one finds the picture set
    // above. One without a bundle path gets the general key "application".
    auto withBundle = app(5, "app.velkanotch.velkanotch", "Velka Notch");
    withBundle.bundlePath = "/Applications/Velka Notch.app";
    EXPECT_EQ(workspace.icon(withBundle).imageFile, "/icons/velka.png");
    EXPECT_EQ(workspace.icon(app(6, "x", "y")).key, "application");

    int spaces = 0;
    int wakes = 0;
    auto s1 = workspace.activeSpaceDidChange().sink([&](rt::Unit) { ++spaces; });
    auto s2 = workspace.didWake().sink([&](rt::Unit) { ++wakes; });
    workspace.postActiveSpaceChange();
    workspace.postWake();
    workspace.postWake();
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(wakes, 2);
}

class DesktopWorkspaceTest : public ::testing::Test {
protected:
    // The C library keeps the time zone it last read, so it has to read TZ again after utc_ has
    // set it.
    void SetUp() override { ::tzset(); }
    void TearDown() override {
        // TZ must be put back before tzset runs, or the tests that follow would keep UTC.
        utc_.reset();
        ::tzset();
    }

    // Held by pointer so that TearDown can end it early, before the other members are destroyed.
    std::unique_ptr<testsupport::ScopedEnv> utc_ =
        std::make_unique<testsupport::ScopedEnv>("TZ", "UTC");
    testsupport::TempHome home;
    // Supplies the deletion date: the record below expects a fixed time, not that of the real
    // clock.
    rt::VirtualLoop loop;
    fs::path trash = home.path() / ".local/share/Trash";
    // No such program exists, so requests to open something fail in this fixture. Recycling does
    // not need it.
    DesktopWorkspace workspace{loop, trash, "/nonexistent/xdg-open"};
};

TEST_F(DesktopWorkspaceTest, MovesTheItemAndWritesItsRecord) {
    auto folder = home.path() / "Ekran Görüntüleri";
    auto shot = folder / "shot 100%.png";
    rt::createDirectories(folder);
    ASSERT_TRUE(rt::writeFileAtomic(shot, "png"));

    // The item goes to "files" under its own name and the record to "info" with ".trashinfo"
    // added. In the record's path the bytes outside plain ASCII, the space and the percent sign
    // are escaped (ö becomes %C3%B6, % becomes %25), while slashes stay.
    auto moved = workspace.recycle(shot);
    ASSERT_EQ(moved, trash / "files" / "shot 100%.png");
    EXPECT_FALSE(fs::exists(shot));
    EXPECT_EQ(rt::readFile(*moved), "png");
    EXPECT_EQ(rt::readFile(trash / "info" / "shot 100%.png.trashinfo"),
              "[Trash Info]\nPath=" +
                  (home.path() / "Ekran%20G%C3%B6r%C3%BCnt%C3%BCleri/shot%20100%25.png").string() +
                  "\nDeletionDate=2026-01-05T09:00:00\n");
}

// A Pictures folder on a file system of its own (a private tmpfs, in a
// child's mount namespace), its trash as each case leaves it.
struct OtherFileSystem {
    const char* name;
    // Runs in the child once the new file system is mounted and holds the picture, so the mounts
    // it makes stay in that child's namespace.
    std::function<void(const fs::path& top)> prepare;
    // The trash folder below the top the shot goes to; empty: it stays.
    std::string trash;
    // Lets GoogleTest print the case's name in place of the raw bytes of the struct.
    friend void PrintTo(const OtherFileSystem& c, std::ostream* out) { *out << c.name; }
};

class TrashOnAnotherFileSystem : public testing::TestWithParam<OtherFileSystem> {};

TEST_P(TrashOnAnotherFileSystem, GoesToThatFileSystemsTrashOrStays) {
    testsupport::TempHome home;
    const fs::path top = home.path() / "media";
    fs::create_directories(top);
    // Expectations that fail in the child would not reach this process, so the child sends plain
    // text and the parent does the checking.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Only the child leaves the shared mount namespace; the test process keeps its view of the
    // disks, and the tmpfs goes away with the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        std::string out;
        // The order matters: the child gets its own namespace, its mounts are made private so that
        // nothing spreads back, and only then is the tmpfs mounted. These calls need privileges
        // that many machines withhold, so a failure means skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0) {
            out = "skip";
        } else {
            fs::create_directories(top / "Pictures");
            (void)rt::writeFileAtomic(top / "Pictures" / "shot.png", "png");
            GetParam().prepare(top);
            rt::VirtualLoop loop;
            // The home trash lies outside the tmpfs, so a plain rename cannot move the picture
            // there.
            DesktopWorkspace workspace(loop, home.path() / ".local/share/Trash", "/nonexistent");
            const auto moved = workspace.recycle(top / "Pictures" / "shot.png");
            // First line of the report: where the item went, relative to the top, or "-" if it was
            // refused. The second says whether the original is still there, and the record follows
            // after a move.
            out = moved ? moved->lexically_relative(top).string() : "-";
            out += "\n" + std::string(fs::exists(top / "Pictures" / "shot.png") ? "stays" : "gone");
            // From "files/shot.png", two steps up lead to the trash folder itself, whose "info"
            // holds the record.
            if (moved)
                out += "\n" + rt::readFile(moved->parent_path().parent_path() / "info" /
                                           "shot.png.trashinfo")
                                  .value_or("no record");
        }
        (void)!::write(report[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string out;
    char buffer[512];
    // The read ends when no write end is open, which is why the parent has closed its own copy
    // first. Reading everything before waitpid also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out == "skip") GTEST_SKIP() << "no private mount namespace here";
    // The child has the same user id, since neither fork nor a new mount namespace changes it.
    const std::string uid = std::to_string(::geteuid());
    // A refused item must leave the original in place and report no destination.
    if (GetParam().trash.empty()) {
        EXPECT_EQ(out, "-\nstays");
        return;
    }
    // For user 0, ".Trash-UID" becomes ".Trash-0" and ".Trash/UID" becomes ".Trash/0".
    const std::string folder = std::regex_replace(GetParam().trash, std::regex("UID"), uid);
    // The date is cut off before comparing. The path in this record is relative to the top of the
    // file system, unlike the absolute one in the home trash.
    EXPECT_EQ(out.substr(0, out.find("\nDeletionDate=")),
              folder + "/files/shot.png\ngone\n[Trash Info]\nPath=Pictures/shot.png");
}

INSTANTIATE_TEST_SUITE_P(
    DesktopWorkspace, TrashOnAnotherFileSystem,
    testing::Values(
        OtherFileSystem{"NoTrashYet", [](const fs::path&) {}, ".Trash-UID"},
        OtherFileSystem{"AStickySharedTrash",
                        [](const fs::path& top) {
                            // The mode is set by chmod because the process's umask could take bits
                            // away from a newly created folder. The leading 1 is the sticky bit,
                            // which stops users from removing each other's entries.
                            fs::create_directory(top / ".Trash");
                            ::chmod((top / ".Trash").c_str(), 01777);
                        },
                        ".Trash/UID"},
        OtherFileSystem{"ASharedTrashThatIsNotSticky",
                        [](const fs::path& top) {
                            // The same folder without the sticky bit is passed over, and the
                            // user's own folder at the top is used instead.
                            fs::create_directory(top / ".Trash");
                            ::chmod((top / ".Trash").c_str(), 0777);
                        },
                        ".Trash-UID"},
        OtherFileSystem{"TheUsersTrashIsALinkElsewhere",
                        [](const fs::path& top) {
                            // The link leads to a usable folder on the same file system, yet it is
                            // not followed and the picture stays.
                            fs::create_directories(top / "elsewhere");
                            fs::create_directory_symlink(
                                top / "elsewhere", top / (".Trash-" + std::to_string(::geteuid())));
                        },
                        ""},
        OtherFileSystem{"AReadOnlyTrash",
                        [](const fs::path& top) {
                            // Both folders exist, so the refusal comes from writing and not from a
                            // missing folder. The bind mount has to come first: it makes the trash
                            // a mount of its own, which the second call can then turn read-only
                            // without touching the rest of the tmpfs.
                            const auto trash = top / (".Trash-" + std::to_string(::geteuid()));
                            fs::create_directories(trash / "files");
                            fs::create_directories(trash / "info");
                            ::mount(trash.c_str(), trash.c_str(), nullptr, MS_BIND, nullptr);
                            ::mount(nullptr, trash.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                    nullptr);
                        },
                        ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopWorkspaceTest, SameNamesGetNumberedAndMissingItemsAreRefused) {
    // Each file holds the name of its folder, so the three share a name but not their content.
    for (const char* sub : {"a", "b", "c"}) {
        rt::createDirectories(home.path() / sub);
        ASSERT_TRUE(rt::writeFileAtomic(home.path() / sub / "notes.txt", sub));
    }
    EXPECT_EQ(workspace.recycle(home.path() / "a/notes.txt"), trash / "files/notes.txt");
    EXPECT_EQ(workspace.recycle(home.path() / "b/notes.txt"), trash / "files/notes 2.txt");
    EXPECT_EQ(workspace.recycle(home.path() / "c/notes.txt"), trash / "files/notes 3.txt");
    EXPECT_TRUE(fs::exists(trash / "info/notes 3.txt.trashinfo"));
    EXPECT_EQ(workspace.recycle(home.path() / "a/notes.txt"), std::nullopt);
    // A refused item must not leave a record behind; 4 would have been the next free number.
    EXPECT_FALSE(fs::exists(trash / "info/notes 4.txt.trashinfo"));
}

TEST_F(DesktopWorkspaceTest, TheItemIsFoundThroughLinkedFoldersNotByItsSpelling) {
    // "link/.." is the folder above the link's target, not the folder that
    // holds the link.
    const fs::path real = fs::canonical(home.path());
    // Two files named file.txt tell the readings apart: following the link leads to data/file.txt,
    // while shortening "link/.." as text would pick the bystander.
    rt::createDirectories(real / "data/sub");
    ASSERT_TRUE(rt::writeFileAtomic(real / "data/file.txt", "meant"));
    ASSERT_TRUE(rt::writeFileAtomic(real / "file.txt", "bystander"));
    fs::create_symlink(real / "data/sub", real / "link");

    auto moved = workspace.recycle(home.path() / "link/../file.txt");
    ASSERT_EQ(moved, trash / "files/file.txt");
    EXPECT_EQ(rt::readFile(*moved), "meant");
    EXPECT_EQ(rt::readFile(real / "file.txt"), "bystander");
    // The record names the resolved place, with neither "link" nor ".." in it.
    EXPECT_NE(rt::readFile(trash / "info/file.txt.trashinfo")
                  ->find("\nPath=" + (real / "data/file.txt").string() + "\n"),
              std::string::npos);

    // A link itself goes to the trash as a link; what it points to stays.
    ASSERT_EQ(workspace.recycle(home.path() / "link"), trash / "files/link");
    // is_symlink looks at the entry itself, so this fails if the target's content was moved or
    // copied instead.
    EXPECT_TRUE(fs::is_symlink(trash / "files/link"));
    EXPECT_TRUE(fs::is_directory(real / "data/sub"));
}

TEST_F(DesktopWorkspaceTest, LongNamesAreShortenedToFitTheRecord) {
    struct Case {
        const char* name;
        std::string fileName;
    };
    const std::string ae = "\xC3\xA4";  // one letter, two bytes
    // The suffix ".trashinfo" takes 10 bytes and a file name may have 255, which leaves 245 for
    // the name in the trash. The names here have 250 + 4 = 254, 255, and 125 * 2 + 4 = 254 bytes,
    // so all three are valid as files but too long for their records.
    const Case cases[] = {
        {"254 bytes", std::string(250, 'a') + ".txt"},
        {"255 bytes without an extension", std::string(255, 'b')},
        {"two-byte letters",
         [&] {
             std::string s;
             for (int i = 0; i < 125; ++i) s += ae;
             return s + ".png";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> names;
        // Recycling the same name three times makes the shortened names collide, so the number
        // that tells them apart has to fit within the limit too.
        for (const char* sub : {"x", "y", "z"}) {
            const fs::path item = home.path() / sub / c.fileName;
            rt::createDirectories(item.parent_path());
            ASSERT_TRUE(rt::writeFileAtomic(item, sub));
            auto moved = workspace.recycle(item);
            ASSERT_TRUE(moved);
            EXPECT_EQ(rt::readFile(*moved), sub);
            const std::string name = moved->filename().string();
            EXPECT_LE(name.size() + std::string(".trashinfo").size(), size_t{NAME_MAX});
            EXPECT_EQ(rt::toValidUtf8(name), name);  // cut between letters
            // The cut is taken from the stem; the extension survives, so the item keeps its type.
            EXPECT_EQ(moved->extension(), fs::path(c.fileName).extension());
            auto record = rt::readFile(trash / "info" / (name + ".trashinfo"));
            ASSERT_TRUE(record);
            // The record's path still ends in the original extension, directly before the date
            // line. For the name without one, this just looks for the date line.
            EXPECT_NE(record->find(fs::path(c.fileName).extension().string() + "\nDeletionDate="),
                      std::string::npos);
            names.push_back(*moved);
        }
        EXPECT_NE(names[0], names[1]);
        EXPECT_NE(names[1], names[2]);
        EXPECT_NE(names[0], names[2]);
    }
}

// What the opener was given, one argument a line, once it holds `expected`
// (the opener starts detached, so the test waits for real).
std::string openerLogOnce(const fs::path& log, const std::string& expected) {
    std::string text;
    // Up to 500 tries with 10 ms between them, so about five seconds. After that the last text
    // read is returned, and the caller's comparison shows what is missing.
    for (int i = 0; i < 500; ++i) {
        text = rt::readFile(log).value_or("");
        if (text == expected) break;
        ::usleep(10'000);
    }
    return text;
}

TEST_F(DesktopWorkspaceTest, TheOpenerGetsAddressesWithASchemeAndFilesByTheirWholePath) {
    const fs::path log = home.path() / "opened.txt";
    const fs::path opener = home.path() / "xdg-open";
    // The script appends its arguments to the log, one a line, so an address with a space that was
    // split in two would show up as two lines. Mode 0755 makes it executable.
    ASSERT_TRUE(rt::writeFileAtomic(opener,
                                    "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                                        log.string() + "\"\n",
                                    0755));
    // The fixture's own workspace has an opener that does not exist, so this test needs a second
    // one.
    DesktopWorkspace opening{loop, trash, opener};
    struct Case {
        const char* address;
        bool opens;
    };
    // "--help" would reach the opener as an option if it were passed on; it is refused because it
    // has no scheme.
    const Case cases[] = {{"https://example.com/a b", true},
                          {"zoommtg://zoom.us/join?confno=1", true},
                          {"mailto:a@example.com", true},
                          {"--help", false},
                          {"example.com", false},
                          {":nothing", false},
                          {"1http://x", false},
                          {"", false}};
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(opening.openURL(c.address), c.opens) << c.address;
        // One at a time, so the lines keep the order of the requests.
        if (c.opens) expected += std::string(c.address) + "\n";
        // After a refused address the expected text is unchanged. The log grows by appending, so a
        // line that arrived late from a refused address would still break a later comparison.
        ASSERT_EQ(openerLogOnce(log, expected), expected) << c.address;
    }

    // A file named like an option reaches the opener as a path.
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "-v", ""));
    const fs::path cwd = fs::current_path();
    // A relative name depends on the working directory, which belongs to the whole process. It is
    // changed just for this call and put back before the checks.
    fs::current_path(home.path());
    // Read back from the system, because the reported folder can differ from home.path() if links
    // lead there.
    const fs::path here = fs::current_path();
    const bool opened = opening.openFile("-v");
    fs::current_path(cwd);
    EXPECT_TRUE(opened);
    expected += (here / "-v").string() + "\n";
    EXPECT_EQ(openerLogOnce(log, expected), expected);
}

TEST_F(DesktopWorkspaceTest, OpeningFailsWhenTheOpenerCannotStart) {
    // The file exists, so its refusal below comes from the opener and not from a missing file.
    ASSERT_TRUE(rt::writeFileAtomic(home.path() / "a.txt", ""));
    EXPECT_FALSE(workspace.openURL("https://example.com"));
    EXPECT_FALSE(workspace.openFile(home.path() / "a.txt"));
    EXPECT_FALSE(workspace.openFile(home.path() / "missing.txt"));
    // With nothing else set up, the desktop workspace reports no running applications and no front
    // one.
    EXPECT_EQ(workspace.runningApplications(), std::vector<RunningApplication>{});
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
}


// A file's icon is its type's picture in the icon themes, found by name alone.
TEST(FileTypeIconsTest, TypesFindTheirThemePicturesAndTheApplicationItsOwn) {
    testsupport::TempHome home;
    const fs::path themes = home.path() / "icons";
    auto picture = [&](const std::string& relative) {
        const fs::path p = themes / relative;
        fs::create_directories(p.parent_path());
        EXPECT_TRUE(rt::writeFileAtomic(p, "png"));
        return p;
    };
    // The same type has pictures in both themes; the one in Adwaita is expected although hicolor
    // has one as well.
    const fs::path pdf = picture("Adwaita/64x64/mimetypes/application-pdf.png");
    picture("hicolor/48x48/mimetypes/application-pdf.png");  // the fallback theme comes later
    const fs::path text = picture("hicolor/48x48/mimetypes/text-x-generic.png");
    const fs::path folder = picture("Adwaita/48x48/places/folder.png");
    const fs::path generic = picture("Adwaita/32x32/mimetypes/application-x-generic.png");
    picture("Adwaita/scalable/mimetypes/image-x-generic.svg");  // no vector pictures

    // Of the names in the table just this one exists on disk. A folder is recognised by looking at
    // it, the other types by the name alone.
    fs::create_directories(home.path() / "Reports");
    // The first root was not created and must simply be passed over.
    const FileTypeIcons icons({home.path() / "empty-root", themes});
    // The extension is matched without regard to case. A type with no usable picture, and an
    // extension nobody knows, both end at the generic one.
    struct Case {
        const char* file;
        fs::path expected;
    } cases[] = {
        {"report.pdf", pdf},
        {"Report.PDF", pdf},
        {"notes.txt", text},  // text/plain's generic picture
        {"Reports", folder},
        {"no-such-type.zzqx", generic},
        {"photo.png", generic},  // its own picture is a vector one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(icons.iconFile(home.path() / c.file), c.expected);
    }
    // With no theme to search, not even the generic picture is found and the path is empty.
    EXPECT_TRUE(FileTypeIcons({home.path() / "empty-root"}).iconFile(home.path() / "a.pdf").empty());

    // The simulated Mac and the desktop both hand the pictures out.
    SimWorkspace sim;
    EXPECT_TRUE(sim.iconForFile(home.path() / "report.pdf").imageFile.empty());
    // Passed by address; icons is declared before sim and so outlives it.
    sim.setFileTypeIcons(&icons);
    EXPECT_EQ(sim.iconForFile(home.path() / "report.pdf").imageFile, pdf);
    // A picture set for one path comes before the picture of its type.
    sim.setIcon(home.path() / "report.pdf", "/own.png");
    EXPECT_EQ(sim.iconForFile(home.path() / "report.pdf").imageFile, fs::path("/own.png"));
}

TEST(FileTypeIconsTest, TheApplicationsPictureBesideItsExecutableThenInItsThemes) {
    testsupport::TempHome home;
    // A minimal bundle: the lookup gets the executable's path, whose name "velkanotch" is also the
    // name of the picture, and a resources folder that does not exist.
    struct Bundle : platform::Bundle {
        fs::path folder;
        fs::path bundlePath() const override { return folder; }
        std::optional<fs::path> executablePath() const override { return folder / "velkanotch"; }
        fs::path resourcesFolder() const override { return folder / "no-resources"; }
        std::optional<fs::path> privateFrameworksFolder() const override { return std::nullopt; }
        std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
        std::optional<std::string> shortVersion() const override { return std::nullopt; }
        std::optional<std::string> information(std::string_view) const override { return std::nullopt; }
    } bundle;
    bundle.folder = home.path() / "lib";
    const fs::path themes = home.path() / "icons";
    const fs::path themed = themes / "hicolor/256x256/apps/velkanotch.png";
    fs::create_directories(themed.parent_path());
    ASSERT_TRUE(rt::writeFileAtomic(themed, "png"));
    // The bundle's folder has not been created yet, so the search goes on to the themes.
    EXPECT_EQ(applicationIconFile(bundle, {themes}), themed);
    const fs::path beside = bundle.folder / "velkanotch.png";
    fs::create_directories(bundle.folder);
    ASSERT_TRUE(rt::writeFileAtomic(beside, "png"));
    // Both pictures exist now, and the one next to the executable wins.
    EXPECT_EQ(applicationIconFile(bundle, {themes}), beside);
    // With an empty folder and no themes there is nowhere left to look, and the result is an empty
    // path.
    EXPECT_TRUE(applicationIconFile(Bundle{}, {}).empty());
}

}  // namespace
}  // namespace platform
