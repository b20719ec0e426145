/*
 * Checks which folders the Linux and the simulated provider name for a user, and which they
 * create, refuse or delete on disk. Most tests make a TempHome, hand XdgFolders a made-up
 * environment, ask for a folder and then look at the disk. The temporary folder gets the closest
 * look: it must belong to the user alone, so these tests put links, open folders, another user's
 * folder and leftovers of ended processes in its way. Asking for a folder can create it, so checks
 * that something does not exist yet must come before the call that makes it.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/XdgFolders.h"
#include "platform/sim/SimFolders.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The returned lookup owns its map, so it can outlive the caller's variables and be copied into
// several providers. A name missing from the map gives nullopt, which is how a test says "unset",
// whatever the real process has set. std::less<> lets find take the string_view without building a
// string.
XdgFolders::Environment environmentOf(std::map<std::string, std::string, std::less<>> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

// When stat fails the result is 07777. A real result is masked with 0777 and so can never equal
// it, which makes a missing folder fail every comparison with 0700 instead of passing by accident.
mode_t permissions(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 0777;
}

TEST(XdgFoldersTest, FollowsTheXdgVariablesOfTheProcess) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    // No environment is passed, so this provider reads the process's own variables. The TempHome
    // above has to exist first for the paths below to fall under it.
    XdgFolders folders;

    // Logs belong under the state folder, not beside the application data, and movies map to
    // "Videos", the name used on Linux desktops.
    const std::vector<std::pair<Folder, fs::path>> rows = {
        {Folder::home, root},
        {Folder::applicationSupport, root / ".local/share"},
        {Folder::logs, root / ".local/state"},
        {Folder::desktop, root / "Desktop"},
        {Folder::documents, root / "Documents"},
        {Folder::downloads, root / "Downloads"},
        {Folder::movies, root / "Videos"},
    };
    for (const auto& [folder, expected] : rows) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(folders.path(folder), expected);
        // Tested after path() has run, because a folder made on demand is there only once it has
        // been asked for.
        EXPECT_TRUE(fs::is_directory(expected));
    }
    EXPECT_EQ(folders.configHome(), root / ".config");
}

TEST(XdgFoldersTest, UnsetOrRelativeVariablesFallBackToTheDefaults) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    // XDG_STATE_HOME is set but relative, which the XDG base directory specification says to
    // ignore. The other XDG variables are unset, so both ways into the defaults are covered at
    // once.
    XdgFolders folders(
        environmentOf({{"HOME", root.string()}, {"XDG_STATE_HOME", "relative/state"}}));

    EXPECT_EQ(folders.applicationSupport(), root / ".local/share");
    EXPECT_EQ(folders.logs(), root / ".local/state");
    EXPECT_EQ(folders.configHome(), root / ".config");
    EXPECT_EQ(folders.downloads(), root / "Downloads");
    // Folders made on demand are closed to other users.
    EXPECT_EQ(permissions(root / ".local/share"), 0700u);
    EXPECT_EQ(permissions(root / "Downloads"), 0700u);
    // The ignored value must leave no trace either: joining it to the home folder would have made
    // "relative/state" here.
    EXPECT_FALSE(fs::exists(root / "relative"));
}

TEST(XdgFoldersTest, UserDirsFileNamesTheUserFolders) {
    struct Row {
        const char* name;
        const char* line;
        const char* expectedDesktop;  // relative to home; "@" stands for the test's root
    };
    // Each row is one line of user-dirs.dirs and the desktop folder it should give. Rows expecting
    // "Desktop" are lines that must be ignored, so the default applies. "$HOMEWORK/x" begins with
    // the letters of $HOME but names another variable, so a plain prefix match would wrongly
    // accept it.
    const std::vector<Row> rows = {
        {"home relative", R"(XDG_DESKTOP_DIR="$HOME/Schreibtisch")", "Schreibtisch"},
        {"absolute", R"(XDG_DESKTOP_DIR="@/desk")", "@/desk"},
        {"home itself", R"(XDG_DESKTOP_DIR="$HOME/")", ""},
        {"escaped quote", R"(XDG_DESKTOP_DIR="$HOME/My \"Desk\"")", "My \"Desk\""},
        {"leading blanks", "  XDG_DESKTOP_DIR=\"$HOME/Masa\"", "Masa"},
        {"commented out", R"(# XDG_DESKTOP_DIR="$HOME/Masa")", "Desktop"},
        {"relative value", R"(XDG_DESKTOP_DIR="Masa")", "Desktop"},
        {"other variable", R"(XDG_DESKTOP_DIR="$HOMEWORK/x")", "Desktop"},
        {"unterminated", R"(XDG_DESKTOP_DIR="$HOME/Masa)", "Desktop"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new home for each row, so neither the file nor the folders made for one row can affect
        // the next.
        testsupport::TempHome home;
        const fs::path root = home.path();
        const fs::path config = root / "conf";
        rt::createDirectories(config);
        // Puts the test's root in place of the first "@", since the absolute path is known only at
        // run time. With root /tmp/h, "@/desk" becomes "/tmp/h/desk"; text without "@" comes back
        // unchanged.
        auto rooted = [&](std::string text) {
            if (auto at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, root.string());
            return text;
        };
        // The row's line stands between a comment and three valid entries. Those entries must
        // still be read after a bad line, so an unterminated quote may not swallow the lines below
        // it. The bytes C4 B0 are the UTF-8 form of a capital dotted I, which must reach the path
        // unchanged.
        ASSERT_TRUE(rt::writeFileAtomic(config / "user-dirs.dirs",
                                        "# written by xdg-user-dirs-update\n" + rooted(row.line) +
                                            "\nXDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n"
                                            "XDG_VIDEOS_DIR=\"$HOME/Filmler\"\n"
                                            "XDG_PICTURES_DIR=\"$HOME/Resimler\"\n"));
        XdgFolders folders(
            environmentOf({{"HOME", root.string()}, {"XDG_CONFIG_HOME", config.string()}}));

        fs::path expected(rooted(row.expectedDesktop));
        // An empty expectation means the home folder itself. It is handled apart because root / ""
        // would end in a slash and compare unequal to root.
        if (expected.is_relative()) expected = expected.empty() ? root : root / expected;
        EXPECT_EQ(folders.desktop(), expected);
        EXPECT_EQ(folders.downloads(), root / "\xC4\xB0ndirilenler");
        EXPECT_EQ(folders.movies(), root / "Filmler");
        // The file has no entry for documents, so this one keeps its default while its neighbours
        // are overridden.
        EXPECT_EQ(folders.documents(), root / "Documents");
        EXPECT_EQ(folders.pictures(), root / "Resimler");
    }
}

// A NUL byte would cut the folder short wherever the system is handed it:
// such a value is skipped like any other that names no folder.
TEST(XdgFoldersTest, AUserDirsValueHoldingANulIsSkipped) {
    using namespace std::string_literals;
    // The s suffix makes a std::string that counts the embedded NULs; as a plain literal the text
    // would end at the first one and the lines after it would go untested. The second
    // XDG_VIDEOS_DIR would normally replace the first, but being skipped it leaves Filmler in
    // place. In the desktop line the NUL follows a backslash, so escaping it must not let it
    // through.
    const auto dirs = XdgFolders::userDirs(
        "XDG_VIDEOS_DIR=\"$HOME/Filmler\"\nXDG_VIDEOS_DIR=\"/srv/a\0/../etc\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/Masa\\\0x\"\n"s,
        "/home/u");
    EXPECT_EQ(dirs, (std::map<std::string, fs::path>{{"XDG_VIDEOS_DIR", "/home/u/Filmler"}}));
}

// A FIFO where the user folders are named once blocked the start for good.
TEST(XdgFoldersTest, AUserDirsFileThatIsNoRegularFileReadsAsAbsent) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    rt::createDirectories(root / "conf");
    ASSERT_EQ(::mkfifo((root / "conf" / "user-dirs.dirs").c_str(), 0600), 0);
    XdgFolders folders(
        environmentOf({{"HOME", root.string()}, {"XDG_CONFIG_HOME", (root / "conf").string()}}));
    // Nobody writes to the FIFO, so an ordinary blocking open for reading would hang here rather
    // than return the default.
    EXPECT_EQ(folders.desktop(), root / "Desktop");
}

TEST(XdgFoldersTest, TemporaryFolderIsPrivateToTheUser) {
    testsupport::TempHome home;
    const fs::path base = home.path() / "tmp";
    auto env = environmentOf({{"HOME", home.path().string()}, {"TMPDIR", base.string()}});
    // The user id in the name keeps users who share one TMPDIR apart.
    const fs::path expected = base / ("velkanotch-" + std::to_string(::getuid()));

    // The provider is a temporary that is gone by the next line, where the folder must still exist
    // with mode 0700. The per-user folder therefore outlives the provider, unlike the per-start
    // folders tested further down.
    EXPECT_EQ(XdgFolders(env).temporary(), expected);
    EXPECT_EQ(permissions(expected), 0700u);

    // A folder of that name that others can enter is not used.
    fs::permissions(expected, fs::perms::all);
    // A second provider, so that the folder is chosen anew with the changed permissions in view.
    XdgFolders folders(env);
    auto replacement = folders.temporary();
    EXPECT_NE(replacement, expected);
    // The replacement stays inside the same TMPDIR under another name; only the name that is open
    // to others is given up.
    EXPECT_EQ(replacement.parent_path(), base);
    EXPECT_EQ(permissions(replacement), 0700u);
}

// A function-local static, so the log callback, which captures nothing, can reach it. It is filled
// in the helper thread and read only after that thread is joined, so it needs no lock.
std::vector<std::string>& folderRefusals() {
    static std::vector<std::string> lines;
    return lines;
}

// Another user holds the per-user name (their folder, open to all) and no
// other folder can be made beside it: the temporary folder is none the
// user's own, so none is handed out. Every file put in it fails, and the
// log says why once.
TEST(XdgFoldersTest, ASquattedTemporaryFolderIsNeverHandedOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "placing another user's folder needs root";
    testsupport::TempHome home;
    const fs::path base = home.path() / "tmp";
    const fs::path squatted = base / ("velkanotch-" + std::to_string(::getuid()));
    // The folder has to exist before the thread starts, because the tmpfs is mounted on it.
    fs::create_directories(base);
    // Setup failures are carried out of the thread in this string. GTEST_SKIP returns only from
    // the function it stands in, so inside the lambda it could not end the test.
    std::string why;
    fs::path handedOut;
    bool written = true;
    // A file system of its own, made read-only once the squatter's folder
    // is in it, in a mount namespace of a thread of its own.
    std::thread([&] {
        // unshare gives this thread alone a new mount namespace. Marking the whole tree private
        // comes next and before the tmpfs, as otherwise the mount could spread back to the host.
        // The || chain stops at the first failure, so errno below belongs to the call that failed.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", base.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            why = std::string("no mount: ") + std::strerror(errno);
            return;
        }
        fs::create_directory(squatted);
        // The read-only remount comes last, since the folder could not be created or given away
        // after it. It is also needed at all because root passes permission checks: only a
        // read-only file system keeps this process from making another folder beside the squatted
        // one.
        if (::chown(squatted.c_str(), 65534, 65534) != 0 || ::chmod(squatted.c_str(), 0777) != 0 ||
            ::mount(nullptr, base.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            why = std::string("no squatter: ") + std::strerror(errno);
            return;
        }
        // Installed after the setup has worked, so only refusals from the calls below are
        // collected.
        rt::setRefusalLog([](std::string_view line) { folderRefusals().emplace_back(line); });
        XdgFolders folders(environmentOf({{"HOME", home.path().string()}, {"TMPDIR", base.string()}}));
        handedOut = folders.temporary();
        // Both attempts have to fail for this to be false: the second runs only when the first did
        // not succeed.
        written = rt::writeFileAtomic(handedOut / "shortcut.shortcut", "x").ok() ||
                  rt::createDirectories(handedOut / "media-1").ok();
        (void)folders.temporary();
        // Uninstalled before the thread ends, so later tests in this process do not add to the
        // list.
        rt::setRefusalLog(nullptr);
    }).join();
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_NE(handedOut, squatted);
    EXPECT_FALSE(isPrivateFolder(handedOut));
    EXPECT_EQ(handedOut, kNoTemporaryFolder);
    EXPECT_FALSE(written);
    // Two requests for the folder and two failed writes must give one line between them. This is
    // an ASSERT because the next line indexes the list.
    ASSERT_EQ(folderRefusals().size(), 1u);
    EXPECT_NE(folderRefusals()[0].find(squatted.string()), std::string::npos) << folderRefusals()[0];
}

// A process id that has ended.
pid_t endedProcess() {
    // The child ends with _exit, which skips the exit handlers and buffered output it inherited
    // from the test process. Waiting for it matters as well: until it is reaped, a zombie still
    // holds the id and would look alive to a process check.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

// While the per-user name is taken, each start makes a folder of its own:
// it goes with the start that made it, and a later start removes those of
// starts that ended without removing theirs, and nothing else.
TEST(XdgFoldersTest, FoldersMadeForOneStartGoWithIt) {
    testsupport::TempHome home;
    const fs::path base = home.path() / "tmp";
    const std::string user = "velkanotch-" + std::to_string(::getuid());
    fs::create_directories(base / "elsewhere");
    fs::create_directory_symlink(base / "elsewhere", base / user);  // a link is no folder of ours
    const pid_t ended = endedProcess();
    // Permissions are set in a separate step because the umask would trim those given at creation.
    // The file inside makes the folder non-empty, so removing it takes a recursive delete.
    auto make = [&](const std::string& name, fs::perms perms) {
        fs::create_directory(base / name);
        fs::permissions(base / name, perms);
        rt::writeFileAtomic(base / name / "inside", "x");
        return base / name;
    };
    // The names are built as user name, process id, then a suffix. This one has an ended process
    // and is private, so it is the one leftover that must go.
    const fs::path stale = make(user + "-" + std::to_string(ended) + "-aB3dE9", fs::perms::owner_all);
    const fs::path live = make(user + "-" + std::to_string(::getpid()) + "-zZ1yY2", fs::perms::owner_all);
    // Also from an ended process, but open to everyone, so it cannot be taken for a folder this
    // program made and has to stay.
    const fs::path open = make(user + "-" + std::to_string(ended) + "-oP3nXx", fs::perms::all);
    // An "x" stands where the process id should begin, so the name does not fit the pattern
    // although it starts with the user's prefix.
    const fs::path notOurs = make(user + "-x" + std::to_string(ended), fs::perms::owner_all);
    fs::path made;
    {
        XdgFolders folders(environmentOf({{"HOME", home.path().string()}, {"TMPDIR", base.string()}}));
        made = folders.temporary();
        EXPECT_EQ(made.parent_path(), base);
        EXPECT_TRUE(made.filename().string().starts_with(user + "-" + std::to_string(::getpid()) + "-"))
            << made;
        EXPECT_TRUE(isPrivateFolder(made));
        // Asking again returns the same folder; a provider makes at most one for its lifetime.
        EXPECT_EQ(folders.temporary(), made);
        EXPECT_FALSE(fs::exists(stale));
        EXPECT_TRUE(fs::exists(live / "inside"));
        EXPECT_TRUE(fs::exists(open / "inside"));
        EXPECT_TRUE(fs::exists(notOurs / "inside"));
        // Leaves a file behind, so the removal at the end of this scope must cope with a folder
        // that is not empty.
        rt::writeFileAtomic(made / "framework.sock", "x");
    }
    EXPECT_FALSE(fs::exists(made));
}

// The media framework's socket folders ("media-<pid>") left by runs that
// ended without their destructors go at the next start.
TEST(FoldersTest, FoldersOfEndedProcessesAreRemoved) {
    testsupport::TempHome home;
    const fs::path folder = home.path() / "tmp";
    fs::create_directories(folder);
    const pid_t ended = endedProcess();
    struct Row {
        std::string name;
        fs::perms perms;
        bool removed;
    };
    // Only the first row fits on every count: right prefix, the id of an ended process, and closed
    // to others. Each remaining row breaks something, such as a running process, a letter right
    // after the id, no id at all, open permissions or another prefix.
    const Row rows[] = {
        {"media-" + std::to_string(ended), fs::perms::owner_all, true},
        {"media-" + std::to_string(::getpid()), fs::perms::owner_all, false},
        {"media-" + std::to_string(ended) + "x", fs::perms::owner_all, false},
        {"media-", fs::perms::owner_all, false},
        {"media-" + std::to_string(ended) + "-open", fs::perms::all, false},
        {"other-" + std::to_string(ended), fs::perms::owner_all, false},
    };
    for (const auto& row : rows) {
        fs::create_directory(folder / row.name);
        fs::permissions(folder / row.name, row.perms);
    }
    removeFoldersOfEndedProcesses(folder, "media-");
    // The row's name is printed on failure because the loop gives no other hint which folder was
    // wrong.
    for (const auto& row : rows) EXPECT_EQ(fs::exists(folder / row.name), !row.removed) << row.name;
}

TEST(SimFoldersTest, LaysOutAMacHomeAndMakesFoldersWhenAsked) {
    testsupport::TempHome home;
    const fs::path root = home.path() / "mac";
    SimFolders folders(root);

    EXPECT_EQ(folders.home(), root);
    // Has to come before the calls below, which create folders under root. Asking for the home
    // folder alone makes nothing.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(folders.applicationSupport(), root / "Library/Application Support");
    EXPECT_EQ(folders.logs(), root / "Library/Logs");
    EXPECT_EQ(folders.movies(), root / "Movies");
    EXPECT_TRUE(fs::is_directory(root / "Library/Logs"));

    // An override may lie outside the simulated root, and it is created just like the default
    // folders.
    folders.set(Folder::downloads, home.path() / "elsewhere");
    EXPECT_EQ(folders.downloads(), home.path() / "elsewhere");
    EXPECT_TRUE(fs::is_directory(home.path() / "elsewhere"));
}

}  // namespace
}  // namespace platform
