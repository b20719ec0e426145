#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "platform/XdgFolders.h"
#include "platform/sim/SimFolders.h"
#include "rt/Files.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

XdgFolders::Environment environmentOf(std::map<std::string, std::string, std::less<>> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

mode_t permissions(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 07777;
    return st.st_mode & 0777;
}

TEST(XdgFoldersTest, FollowsTheXdgVariablesOfTheProcess) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    XdgFolders folders;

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
        EXPECT_TRUE(fs::is_directory(expected));
    }
    EXPECT_EQ(folders.configHome(), root / ".config");
}

TEST(XdgFoldersTest, UnsetOrRelativeVariablesFallBackToTheDefaults) {
    testsupport::TempHome home;
    const fs::path root = home.path();
    XdgFolders folders(
        environmentOf({{"HOME", root.string()}, {"XDG_STATE_HOME", "relative/state"}}));

    EXPECT_EQ(folders.applicationSupport(), root / ".local/share");
    EXPECT_EQ(folders.logs(), root / ".local/state");
    EXPECT_EQ(folders.configHome(), root / ".config");
    EXPECT_EQ(folders.downloads(), root / "Downloads");
    // Folders made on demand are closed to other users.
    EXPECT_EQ(permissions(root / ".local/share"), 0700u);
    EXPECT_EQ(permissions(root / "Downloads"), 0700u);
    EXPECT_FALSE(fs::exists(root / "relative"));
}

TEST(XdgFoldersTest, UserDirsFileNamesTheUserFolders) {
    struct Row {
        const char* name;
        const char* line;
        const char* expectedDesktop;  // relative to home; "@" stands for the test's root
    };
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
        testsupport::TempHome home;
        const fs::path root = home.path();
        const fs::path config = root / "conf";
        rt::createDirectories(config);
        auto rooted = [&](std::string text) {
            if (auto at = text.find('@'); at != std::string::npos)
                text.replace(at, 1, root.string());
            return text;
        };
        ASSERT_TRUE(rt::writeFileAtomic(config / "user-dirs.dirs",
                                        "# written by xdg-user-dirs-update\n" + rooted(row.line) +
                                            "\nXDG_DOWNLOAD_DIR=\"$HOME/\xC4\xB0ndirilenler\"\n"
                                            "XDG_VIDEOS_DIR=\"$HOME/Filmler\"\n"
                                            "XDG_PICTURES_DIR=\"$HOME/Resimler\"\n"));
        XdgFolders folders(
            environmentOf({{"HOME", root.string()}, {"XDG_CONFIG_HOME", config.string()}}));

        fs::path expected(rooted(row.expectedDesktop));
        if (expected.is_relative()) expected = expected.empty() ? root : root / expected;
        EXPECT_EQ(folders.desktop(), expected);
        EXPECT_EQ(folders.downloads(), root / "\xC4\xB0ndirilenler");
        EXPECT_EQ(folders.movies(), root / "Filmler");
        EXPECT_EQ(folders.documents(), root / "Documents");
        EXPECT_EQ(folders.pictures(), root / "Resimler");
    }
}

// A NUL byte would cut the folder short wherever the system is handed it:
// such a value is skipped like any other that names no folder.
TEST(XdgFoldersTest, AUserDirsValueHoldingANulIsSkipped) {
    using namespace std::string_literals;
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
    EXPECT_EQ(folders.desktop(), root / "Desktop");
}

TEST(XdgFoldersTest, TemporaryFolderIsPrivateToTheUser) {
    testsupport::TempHome home;
    const fs::path base = home.path() / "tmp";
    auto env = environmentOf({{"HOME", home.path().string()}, {"TMPDIR", base.string()}});
    const fs::path expected = base / ("velkanotch-" + std::to_string(::getuid()));

    EXPECT_EQ(XdgFolders(env).temporary(), expected);
    EXPECT_EQ(permissions(expected), 0700u);

    // A folder of that name that others can enter is not used.
    fs::permissions(expected, fs::perms::all);
    auto replacement = XdgFolders(env).temporary();
    EXPECT_NE(replacement, expected);
    EXPECT_EQ(replacement.parent_path(), base);
    EXPECT_EQ(permissions(replacement), 0700u);
}

TEST(SimFoldersTest, LaysOutAMacHomeAndMakesFoldersWhenAsked) {
    testsupport::TempHome home;
    const fs::path root = home.path() / "mac";
    SimFolders folders(root);

    EXPECT_EQ(folders.home(), root);
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(folders.applicationSupport(), root / "Library/Application Support");
    EXPECT_EQ(folders.logs(), root / "Library/Logs");
    EXPECT_EQ(folders.movies(), root / "Movies");
    EXPECT_TRUE(fs::is_directory(root / "Library/Logs"));

    folders.set(Folder::downloads, home.path() / "elsewhere");
    EXPECT_EQ(folders.downloads(), home.path() / "elsewhere");
    EXPECT_TRUE(fs::is_directory(home.path() / "elsewhere"));
}

}  // namespace
}  // namespace platform
