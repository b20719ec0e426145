// The installed applications over fixture data folders, icon themes and a
// fixture /proc.
#include "platform/desktop/apps/DesktopApplications.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "platform/desktop/apps/XdgIconTheme.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"
#include "support/screen/X11Client.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first, so a fixture can name a deep path in one call. The ASSERT
// macros need a function returning void, and on failure they leave just this helper: the failure
// is recorded while the calling test runs on. Scripts meant to be run pass 0755 as the mode.
void write(const fs::path& file, const std::string& text, mode_t mode = 0644) {
    ASSERT_TRUE(rt::createDirectories(file.parent_path()));
    ASSERT_TRUE(rt::writeFileAtomic(file, text, mode));
}

// The extra text lands in the same group, after the name, so callers pass whole Key=value lines
// that end in a newline.
std::string entry(const std::string& name, const std::string& more = "") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more;
}

// Three themes where Test and Base inherit each other and neither names hicolor. The icons are
// spread so that a name is reached by one particular step of the look-up: by size, by vector
// folder, by parent, by hicolor or by the loose pixmaps.
class XdgIconThemeTest : public testing::Test {
protected:
    void SetUp() override {
        write(icons / "Test/index.theme",
              "[Icon Theme]\nName=Test\nInherits=Base\n"
              "Directories=16x16/apps,48x48/apps,64x64/apps,scalable/apps,../escape\n"
              "[16x16/apps]\nSize=16\nType=Fixed\n"
              "[48x48/apps]\nSize=48\nType=Fixed\n"
              "[64x64/apps]\nSize=64\nType=Fixed\n"
              "[scalable/apps]\nSize=64\nMinSize=8\nMaxSize=512\nType=Scalable\n"
              "[../escape]\nSize=64\n");
        // The parent inherits back: the chain ends all the same.
        write(icons / "Base/index.theme",
              "[Icon Theme]\nName=Base\nInherits=Test\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\n");
        // No fixture theme inherits hicolor, so epsilon is found just when the look-up turns to
        // hicolor by itself.
        write(icons / "hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=128x128/apps\n[128x128/apps]\nSize=128\nType=Threshold\n");
        write(icons / "Test/64x64/apps/alpha.png", "png");
        write(icons / "Test/48x48/apps/alpha.png", "png");
        write(icons / "Test/16x16/apps/beta.png", "png");
        write(icons / "Test/scalable/apps/beta.svg", "svg");
        write(icons / "Test/scalable/apps/gamma.svg", "svg");
        write(icons / "Base/48x48/apps/delta.png", "png");
        write(icons / "hicolor/128x128/apps/epsilon.png", "png");
        write(pixmaps / "zeta.xpm", "xpm");
        // Joined to the pixmaps folder, the name ../escape/secret would lead to this file, so an
        // empty answer for it shows that names with path steps are refused.
        write(home.path() / "escape/secret.png", "png");
        write(home.path() / "notes.txt", "txt");
    }
    // Members are initialised in the order they are declared: home has to stay above the paths
    // built from it.
    testsupport::TempHome home;
    fs::path icons = home.path() / "icons";
    fs::path pixmaps = home.path() / "pixmaps";
};

TEST_F(XdgIconThemeTest, FindsByTheThemesRulesPreferringBitmapsOfUsefulSize) {
    XdgIconTheme theme({icons}, "Test", {pixmaps});
    // An empty path stands for not found. An absolute path to an image comes back as it is, while
    // the absolute path of notes.txt is refused although the file exists.
    const std::pair<std::string, fs::path> rows[] = {
        {"alpha", icons / "Test/64x64/apps/alpha.png"},
        {"alpha.png", icons / "Test/64x64/apps/alpha.png"},
        // A 16-pixel bitmap would be drawn four times too large: the vector one.
        {"beta", icons / "Test/scalable/apps/beta.svg"},
        {"gamma", icons / "Test/scalable/apps/gamma.svg"},
        {"delta", icons / "Base/48x48/apps/delta.png"},
        {"epsilon", icons / "hicolor/128x128/apps/epsilon.png"},
        {"zeta", pixmaps / "zeta.xpm"},
        {(home.path() / "notes.txt").string(), {}},
        {(icons / "Test/16x16/apps/beta.png").string(), icons / "Test/16x16/apps/beta.png"},
        {"secret", {}},
        {"../escape/secret", {}},
        {"missing", {}},
        {"", {}},
    };
    for (const auto& [name, file] : rows) EXPECT_EQ(theme.find(name, 64), file) << name;
    // Asking for 48 moves the same name to the 48x48 folder: an exact match wins over the larger
    // bitmap that the look-up at 64 returned.
    EXPECT_EQ(theme.find("alpha", 48), icons / "Test/48x48/apps/alpha.png");
    // An unknown theme still has hicolor.
    EXPECT_EQ(XdgIconTheme({icons}, "Nowhere", {}).find("epsilon"), icons / "hicolor/128x128/apps/epsilon.png");
}

// A user's themes that inherit in a loop, each naming 2048 folders: a look-up
// ends, the theme that has the icon is still read within the cap of themes,
// and hicolor is still there after the loop used the cap up.
TEST_F(XdgIconThemeTest, ALoopOfThemesWithThousandsOfFoldersEnds) {
    // The same folder list and groups go into all the themes of the loop, so a theme costs its
    // full 2048 folders whenever it is searched.
    std::string folders, groups;
    for (int i = 0; i < 2048; ++i) {
        const std::string name = std::string("f").append(std::to_string(i));
        // The comma goes before every name but the first, so the list holds no empty item.
        folders.append(i ? "," : "").append(name);
        groups.append("[").append(name).append("]\nSize=48\n");
    }
    // Theme i inherits i+1 and i+7, both modulo 100: loop0 leads to loop1 and loop7, and loop99
    // leads back to loop0 and loop6. With two parents per theme, a walk that did not remember the
    // themes it had visited would branch at each step.
    for (int i = 0; i < 100; ++i)
        write(icons / ("loop" + std::to_string(i)) / "index.theme",
              "[Icon Theme]\nName=Loop\nInherits=loop" + std::to_string((i + 1) % 100) +
                  ",loop" + std::to_string((i + 7) % 100) + "\nDirectories=" + folders + "\n" + groups);
    // The icon sits in the last folder of a theme three steps from loop0, by way of loop1 and
    // loop2, so neither the cap on themes nor one on folders may cut in before it.
    write(icons / "loop3/f2047/kappa.png", "png");
    XdgIconTheme theme({icons}, "loop0", {pixmaps});
    // The names differ so that an answer remembered for one cannot serve the next. A full walk is
    // 100 themes of 2048 folders, 204800 places for a single name.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(theme.find("missing" + std::to_string(i), 48), fs::path());
    EXPECT_EQ(theme.find("kappa", 48), icons / "loop3/f2047/kappa.png");
    EXPECT_EQ(theme.find("epsilon"), icons / "hicolor/128x128/apps/epsilon.png");
}

TEST(XdgIconThemeIndex, ReadsFoldersAndTheirRules) {
    const auto index = XdgIconTheme::parseIndex(
        "[Icon Theme]\nInherits=A, B,,../C\nDirectories=32x32/apps,bad,/abs,scalable/apps\n"
        "ScaledDirectories=32x32@2/apps\n"
        "[32x32/apps]\nSize=32\nType=Threshold\nThreshold=4\n"
        "[bad]\nSize=huge\n"
        "[/abs]\nSize=32\n"
        "[scalable/apps]\nSize=16\nType=Scalable\nMinSize=1\nMaxSize=999999\n"
        "[32x32@2/apps]\nSize=32\nScale=2\n");
    ASSERT_TRUE(index);
    // The blank before B is trimmed, the empty item is dropped, and ../C is refused because a
    // parent theme must be a plain name.
    EXPECT_EQ(index->inherits, (std::vector<std::string>{"A", "B"}));
    // Five folders are listed, four in Directories and one in ScaledDirectories. The one with an
    // unreadable size and the absolute one drop out, which leaves the scalable folder at index 1
    // and the scaled one at index 2.
    ASSERT_EQ(index->folders.size(), 3u);
    EXPECT_EQ(index->folders[0].threshold, 4);
    EXPECT_EQ(index->folders[1].path, "scalable/apps");
    EXPECT_EQ(index->folders[1].maxSize, 16) << "a size out of range falls back";
    EXPECT_EQ(index->folders[2].scale, 2);
    // Without the [Icon Theme] group there is no index at all, rather than an empty one.
    EXPECT_FALSE(XdgIconTheme::parseIndex("[Other]\nDirectories=a\n"));
}

// Two data folders, the user's ahead of the system's, with an entry file for each rule of reading,
// showing and matching. Tests may add files or change the options before they build their
// DesktopApplications.
class DesktopApplicationsTest : public testing::Test {
protected:
    void SetUp() override {
        write(user / "applications/a.desktop", entry("A", "Icon=alpha\nExec=tool --a %U\n"));
        // Hidden here has to take away the system's entry of the same id too, not merely this
        // file.
        write(user / "applications/gone.desktop", entry("Gone", "Hidden=true\n"));
        write(system / "applications/a.desktop", entry("A from the system"));
        write(system / "applications/gone.desktop", entry("Gone for good"));
        // The subfolder becomes part of the id: kde4/kate.desktop is kde4-kate.
        write(system / "applications/kde4/kate.desktop", entry("Kate", "Exec=kate\n"));
        // It runs the same program as a.desktop, so a process of tool fits two entries and the one
        // a menu shows has to win.
        write(system / "applications/helper.desktop", entry("Helper", "NoDisplay=true\nExec=tool --helper\n"));
        write(system / "applications/tryexec.desktop", entry("Try", "TryExec=no-such-program-velka\n"));
        write(system / "applications/gnome-only.desktop", entry("GNOME Only", "OnlyShowIn=GNOME;\n"));
        write(system / "applications/link.desktop", "[Desktop Entry]\nType=Link\nName=L\nURL=x\n");
        write(system / "applications/shell.desktop", entry("Shell", "Exec=sh -c 'tool'\n"));
        write(system / "applications/term.desktop", entry("Term", "Exec=tool\nTerminal=true\n"));
        // Its program is kate, not konsole, so a match by window class and a match by program give
        // different answers.
        write(system / "applications/org.kde.konsole.desktop", entry("Konsole", "Exec=kate\n"));
        write(system / "applications/viewer.desktop", entry("Viewer", "StartupWMClass=ViewerWindow\n"));
        // The header comes on top of maxFileBytes of filler, which puts the file over the limit,
        // and the scan leaves it out.
        write(system / "applications/big.desktop", entry("Big", std::string(DesktopEntry::maxFileBytes, '#')));
        // Opening a fifo for reading blocks until someone writes to it, so a scan that opened
        // whatever ends in .desktop would hang here.
        ASSERT_EQ(::mkfifo((system / "applications/fifo.desktop").c_str(), 0644), 0);
        write(bin / "tool", "#!/bin/sh\nexit 0\n", 0755);
        write(bin / "kate", "#!/bin/sh\nexit 0\n", 0755);
        write(icons / "hicolor/index.theme",
              "[Icon Theme]\nName=Hicolor\nDirectories=64x64/apps\n[64x64/apps]\nSize=64\n");
        write(icons / "hicolor/64x64/apps/alpha.png", "png");

        options.dataFolders = {user, system};
        options.locale = "en_GB.UTF-8";
        options.currentDesktop = "KDE";
        options.iconRoots = {icons};
        options.pixmapFolders = {};
        // The fixture's bin comes first, so its tool and kate are found before any the machine
        // has; the system folders are there for sh.
        options.path = bin.string() + ":/usr/bin:/bin";
        options.proc = proc;
    }
    // The order is kept, so comparing the result checks the sorting as well as the members.
    std::vector<std::string> ids(const std::vector<DesktopEntry>& entries) const {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.id);
        return out;
    }

    testsupport::TempHome home;
    fs::path user = home.path() / "user";
    fs::path system = home.path() / "system";
    fs::path bin = home.path() / "bin";
    fs::path icons = home.path() / "icons";
    fs::path proc = home.path() / "proc";
    DesktopApplications::Options options;
};

TEST_F(DesktopApplicationsTest, TheFirstFolderWinsAndHiddenEntriesTakeTheirIdAway) {
    const auto catalogue = DesktopApplications::scan(options);
    // Missing are the hidden gone, the link, the oversized file and the fifo. Entries that a menu
    // would leave out, such as helper, gnome-only and tryexec, stay in the catalogue: choosing
    // what to show is a later step.
    EXPECT_EQ(ids(catalogue.entries),
              (std::vector<std::string>{"a", "gnome-only", "helper", "kde4-kate", "org.kde.konsole", "shell", "term",
                                        "tryexec", "viewer"}));
    const DesktopEntry* a = catalogue.byId("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->name, "A");
    EXPECT_EQ(a->file, user / "applications/a.desktop");
    EXPECT_EQ(a->iconFile, icons / "hicolor/64x64/apps/alpha.png");
    EXPECT_EQ(catalogue.byFile(system / "applications/kde4/kate.desktop")->id, "kde4-kate");
    EXPECT_EQ(catalogue.byId("gone"), nullptr);
}

TEST_F(DesktopApplicationsTest, TheMenuListsWhatThisDesktopShowsAndCanStart) {
    rt::VirtualLoop loop;
    DesktopApplications apps(loop, options);
    EXPECT_TRUE(apps.shown().empty()) << "nothing before the first reading";
    int changes = 0;
    auto sub = apps.changed().sink([&](const rt::Unit&) { ++changes; });
    bool done = false;
    apps.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_EQ(changes, 1);
    // Against the scan, three are left out: gnome-only because the desktop is KDE, helper for its
    // NoDisplay, and tryexec because its program is not on the path.
    EXPECT_EQ(ids(apps.shown()),
              (std::vector<std::string>{"a", "kde4-kate", "org.kde.konsole", "shell", "term", "viewer"}));
    // The displayed name comes first, then the program's name without its arguments, so a search
    // for either finds the entry.
    EXPECT_EQ(DesktopApplications::searchNames(*apps.entry("org.kde.konsole")),
              (std::vector<std::string>{"Konsole", "kate"}));
    EXPECT_EQ(DesktopApplications::searchNames(*apps.entry("a")), (std::vector<std::string>{"A", "tool"}));

    // An application installed later is read a moment after it lands.
    write(user / "applications/org.example.New.desktop", entry("New", "Exec=kate\n"));
    ASSERT_TRUE(loop.runUntil([&] { return changes == 1; }));
    loop.advance(std::chrono::seconds(2));
    // At least two, not exactly two, because one install may be announced more than once.
    ASSERT_TRUE(loop.runUntil([&] { return changes >= 2; }));
    EXPECT_TRUE(apps.entry("org.example.New"));
}

// An application installed while the folders are read, after the reading
// passed its folder but before the catalogue is in, is read again after.
TEST_F(DesktopApplicationsTest, AnInstallDuringTheReadingIsReadAgainAfter) {
    rt::VirtualLoop loop;
    DesktopApplications apps(loop, options);
    bool done = false;
    apps.load([&] { done = true; });
    // The worker reads while the loop stands: its catalogue waits to be
    // taken until the loop runs again, the new entry already written.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    write(user / "applications/org.example.During.desktop", entry("During", "Exec=kate\n"));
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    // The predicate is never true, so runUntil just gives the loop up to 100 ms to take in what
    // has arrived; advance then skips the settling time. The entry may need several rounds, and 50
    // is the limit.
    for (int i = 0; i < 50 && !apps.entry("org.example.During"); ++i) {
        loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
        loop.advance(std::chrono::seconds(2));
    }
    EXPECT_TRUE(apps.entry("org.example.During"));
}

// A fresh home has no folder for the person's own applications, nor maybe
// the one above it: the first install makes them.
TEST_F(DesktopApplicationsTest, TheFirstInstallIsSeenWhenItMakesTheFoldersItLandsIn) {
    // Neither fresh nor share exists yet, so there are two missing levels above the applications
    // folder.
    const fs::path fresh = home.path() / "fresh/share";
    options.dataFolders = {fresh, system};
    rt::VirtualLoop loop;
    DesktopApplications apps(loop, options);
    int changes = 0;
    auto sub = apps.changed().sink([&](const rt::Unit&) { ++changes; });
    bool done = false;
    apps.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));
    EXPECT_FALSE(apps.entry("org.example.First"));
    // The change is heard for real, then waits out the settling time.
    auto settledUntil = [&](const std::function<bool()>& done) {
        // Hearing a change takes real time and settling takes virtual time, so the two alternate
        // until the predicate holds or 100 rounds are over.
        for (int i = 0; i < 100; ++i) {
            if (loop.runUntil(done, std::chrono::milliseconds(100))) return true;
            loop.advance(std::chrono::seconds(2));
        }
        return false;
    };
    // Making the data folder alone has to bring a second reading. The applications folder is still
    // missing then, and the write below makes it together with the entry.
    fs::create_directories(fresh);
    ASSERT_TRUE(settledUntil([&] { return changes >= 2; }));
    write(fresh / "applications/org.example.First.desktop", entry("First", "Exec=kate\n"));
    ASSERT_TRUE(settledUntil([&] { return apps.entry("org.example.First").has_value(); }));
}

TEST_F(DesktopApplicationsTest, AProcessIsItsUnitsEntryElseItsProgramsNeverAShells) {
    rt::VirtualLoop loop;
    DesktopApplications apps(loop, options);
    bool done = false;
    apps.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));

    // The file holds \x2d, systemd's escape for a '-' inside a name. Without the launcher kde and
    // the trailing 77, the unit reads kde4-kate. There is no exe link for this process, so the
    // unit alone decides.
    write(proc / "100/cgroup", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-kde-kde4\\x2dkate-77.scope\n");
    // A session scope names no application, which leaves the match to the exe link.
    write(proc / "101/cgroup", "0::/user.slice/session-2.scope\n");
    fs::create_symlink(bin / "tool", proc / "101/exe");
    write(proc / "102/cgroup", "0::/\n");
    fs::create_symlink("/bin/sh", proc / "102/exe");
    write(proc / "103/cgroup", "0::/\n");
    // Linux adds " (deleted)" to the exe link once the file is unlinked, as an update does under a
    // running program. The suffix has to come off before the path is compared.
    fs::create_symlink((bin / "kate").string() + " (deleted)", proc / "103/exe");

    EXPECT_EQ(apps.forProcess(100)->id, "kde4-kate") << "its systemd unit";
    EXPECT_EQ(apps.forProcess(101)->id, "a") << "its program; the entry a menu shows before the helper";
    EXPECT_EQ(apps.forProcess(102), std::nullopt) << "a shell is not the entry that runs one";
    EXPECT_EQ(apps.forProcess(103)->id, "kde4-kate") << "a program replaced while it runs";
    // Process 104 has no folder in the fixture, as if it had already ended.
    EXPECT_EQ(apps.forProcess(104), std::nullopt);
    EXPECT_EQ(apps.forProcess(-1), std::nullopt);
    // A window's class names an entry before its program does.
    EXPECT_EQ(apps.forWindow(101, "konsole", "Konsole")->id, "org.kde.konsole") << "the last part of the id";
    // With no process folder to fall back on, the class alone has to find the entry.
    EXPECT_EQ(apps.forWindow(104, "x", "VIEWERWINDOW")->id, "viewer") << "its StartupWMClass, any case";
    EXPECT_EQ(apps.forWindow(101, "", "")->id, "a");
}

TEST_F(DesktopApplicationsTest, LaunchStartsTheCommandWithoutAShell) {
    const fs::path marker = home.path() / "started.txt";
    // The script writes its arguments with a bar after each one, so the marker shows where one
    // ends and the next begins.
    write(bin / "recorder", "#!/bin/sh\nprintf '%s|' \"$@\" > \"" + marker.string() + "\"\n", 0755);
    // A shell would expand $HOME and end the command at the semicolon; here both reach the program
    // as they stand. %U yields nothing, as no files are passed, and %k becomes the path of the
    // entry's file.
    write(user / "applications/rec.desktop",
          entry("Rec", "Exec=recorder \"two words\" $HOME;x %U %k\nPath=/tmp\n"));
    write(user / "applications/bad.desktop", entry("Bad", "Exec=recorder %z\n"));
    write(user / "applications/missing.desktop", entry("Missing", "Exec=no-such-program-velka\n"));
    rt::VirtualLoop loop;
    DesktopApplications apps(loop, options);
    bool done = false;
    apps.load([&] { done = true; });
    ASSERT_TRUE(loop.runUntil([&] { return done; }));

    ASSERT_TRUE(apps.launch(*apps.entry("rec")));
    // The launch does not wait for the program. The script's redirection creates the marker before
    // printf fills it, so the test waits for the file and then for its closing bar.
    ASSERT_TRUE(testsupport::eventually([&] { return fs::exists(marker); }));
    ASSERT_TRUE(testsupport::eventually([&] { return rt::readFile(marker).value_or("").ends_with("|"); }));
    EXPECT_EQ(rt::readFile(marker), "two words|$HOME;x|" + (user / "applications/rec.desktop").string() + "|");
    // An unknown code such as %z makes the whole command invalid, so nothing is started.
    EXPECT_FALSE(apps.launch(*apps.entry("bad")));
    EXPECT_FALSE(apps.launch(*apps.entry("missing")));
    EXPECT_FALSE(apps.launch(*apps.entry("term"))) << "no terminal to run it in";
}

}  // namespace
}  // namespace platform
