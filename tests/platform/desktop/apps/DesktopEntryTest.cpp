/*
 * Checks how the text of a desktop entry becomes fields, a command line and ids, and how a
 * settings pane address becomes a desktop's own command. The parser undoes string escapes, picks
 * the name for the locale and bounds the sizes; execArguments then works on the stored Exec text,
 * so a command passes through two rounds of unescaping. Most tests are tables of input and
 * expected result, where an empty optional means that there is no entry or command. The tests use
 * literal text and a made-up program look-up, so they depend on no installed application.
 */
#include "platform/desktop/apps/DesktopEntry.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/desktop/session/DesktopSettingsPanes.h"

namespace platform {
namespace {

using Argv = std::vector<std::string>;

TEST(DesktopEntry, ReadsTheMainGroupWithItsLocaleAndEscapes) {
    const auto entry = DesktopEntry::parse(
        "# a comment\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Files\n"
        "Name[tr]=Dosyalar\n"
        "Name[tr_TR]=Dosyalar (TR)\n"
        "Name[de]=Dateien\n"
        "GenericName = File Manager \n"
        "Keywords=folder;manager;explore\\;disk;\n"
        "Icon=org.example.Files\n"
        "Exec=files --new-window %U\n"
        "TryExec=files\n"
        "Path=/tmp\n"
        "StartupWMClass=Org.example.Files\n"
        "OnlyShowIn=GNOME;Unity;\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "Comment=A\\stab\\there\n"
        "Name=Second Name Is Ignored\n"
        "\n"
        "[Desktop Action new-window]\n"
        "Name=New Window\n"
        "Exec=files --other\n",
        "tr_TR.UTF-8@latin");
    ASSERT_TRUE(entry);
    // The encoding and the modifier of tr_TR.UTF-8@latin play no part in the match, and
    // Name[tr_TR] wins over the shorter Name[tr].
    EXPECT_EQ(entry->name, "Dosyalar (TR)");
    EXPECT_EQ(entry->genericName, "File Manager");
    // In the file the last item reads explore\;disk: an escaped semicolon belongs to the item, and
    // the closing one adds no empty item.
    EXPECT_EQ(entry->keywords, (Argv{"folder", "manager", "explore;disk"}));
    EXPECT_EQ(entry->icon, "org.example.Files");
    // The codes stay in the stored text until execArguments expands them. The Exec of the action
    // group further down must not replace this one.
    EXPECT_EQ(entry->exec, "files --new-window %U");
    EXPECT_EQ(entry->tryExec, "files");
    EXPECT_EQ(entry->workingDirectory, "/tmp");
    EXPECT_EQ(entry->startupWMClass, "Org.example.Files");
    EXPECT_EQ(entry->onlyShowIn, (Argv{"GNOME", "Unity"}));
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->terminal);
    // There is no Name[de_AT], so the language alone is tried, and de fits.
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nName[de]=B\n", "de_AT")->name, "B");
    EXPECT_EQ(DesktopEntry::parse("[Desktop Entry]\nType=Application\nName=A\nName[de]=B\n", "C")->name, "A");
}

TEST(DesktopEntry, OnlyNamedApplicationsAreEntries) {
    // An entry needs the main group, the type Application and a name that is not empty. A repeated
    // main group does not spoil the first, and Windows line ends are accepted.
    const std::pair<const char*, bool> rows[] = {
        {"[Desktop Entry]\nType=Application\nName=A\n", true},
        {"[Desktop Entry]\nType=Link\nName=A\nURL=https://example.com\n", false},
        {"[Desktop Entry]\nName=A\n", false},
        {"[Desktop Entry]\nType=Application\n", false},
        {"[Desktop Entry]\nType=Application\nName=\n", false},
        {"[Other]\nType=Application\nName=A\n", false},
        {"Type=Application\nName=A\n", false},
        {"", false},
        {"[Desktop Entry]\nType=Application\nName=A\n[Desktop Entry]\nName=B\n", true},
        // Keys outside the format's characters are not keys.
        {"[Desktop Entry]\nType=Application\nNa me=A\n", false},
        {"[Desktop Entry]\r\nType=Application\r\nName=A\r\n", true},
    };
    for (const auto& [text, isEntry] : rows) EXPECT_EQ(DesktopEntry::parse(text, "").has_value(), isEntry) << text;
}

TEST(DesktopEntry, ValuesAreCutAndMended) {
    const std::string longName(DesktopEntry::maxValueBytes * 3, 'n');
    std::string keywords;
    // Far more items than maxListItems, yet short ones, so it is the cap on the list that is
    // tested.
    for (int i = 0; i < 500; ++i) keywords += "k;";
    const auto entry = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=" + longName + "\nKeywords=" + keywords + "\nIcon=\xff\xfe" + "x\n",
        "");
    ASSERT_TRUE(entry);
    EXPECT_LE(entry->name.size(), DesktopEntry::maxValueBytes);
    EXPECT_EQ(entry->keywords.size(), DesktopEntry::maxListItems);
    EXPECT_NE(entry->icon.find('x'), std::string::npos);
    // The byte 0xff cannot occur in valid UTF-8, so finding it would mean that the icon's name was
    // stored unmended.
    EXPECT_EQ(entry->icon.find('\xff'), std::string::npos);

    // Invalid bytes under the cap each become a three-byte character when
    // mended: the mended value is what is cut.
    const auto mended = DesktopEntry::parse(
        "[Desktop Entry]\nType=Application\nName=" + std::string(DesktopEntry::maxValueBytes - 8, '\xf0') + "\n", "");
    // The raw name is 8 bytes under the cap but grows to about three times its length when mended.
    // A size check made before the mending would let it through.
    ASSERT_TRUE(mended);
    EXPECT_LE(mended->name.size(), DesktopEntry::maxValueBytes);
    EXPECT_FALSE(mended->name.empty());
}

// The name becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores. Arguments without a value mean that the command must be refused.
struct ExecRow {
    const char* name;
    const char* exec;
    std::optional<Argv> arguments;
};

class ExecArguments : public testing::TestWithParam<ExecRow> {};

TEST_P(ExecArguments, SplitAsTheFormatQuotesAndCodesForAStartWithoutFiles) {
    // The string escapes come first, as the entry's reader undoes them.
    auto entry = DesktopEntry::parse(std::string("[Desktop Entry]\nType=Application\nName=x\nExec=") +
                                         GetParam().exec + "\n",
                                     "");
    ASSERT_TRUE(entry);
    // Set after the parsing, so that %c, %i and %k have known values to expand to; parse is given
    // text alone and no file path.
    entry->name = "My App";
    entry->icon = "my-icon";
    entry->file = "/usr/share/applications/my.desktop";
    EXPECT_EQ(entry->execArguments(), GetParam().arguments);
}

// In the Quoted row, \\" in the file becomes \" when the entry is read and a plain quote when the
// command is split; likewise \\\\c ends as \c and \\$d as $d. %i gives two arguments, --icon and
// the name, while %c stays within its argument even though My App has a blank. OnlyACode and
// EmptyProgram are refused because no program is left to start.
INSTANTIATE_TEST_SUITE_P(
    DesktopEntry, ExecArguments,
    testing::Values(
        ExecRow{"Plain", "gedit", Argv{"gedit"}},
        ExecRow{"FileCodesVanish", "gedit %U --new %f", Argv{"gedit", "--new"}},
        ExecRow{"PercentSign", "printf 100%%", Argv{"printf", "100%"}},
        // Only double quotes quote: a shell's single quotes are characters.
        ExecRow{"SingleQuotesAreCharacters", "app 'c d'", Argv{"app", "'c", "d'"}},
        ExecRow{"Quoted", R"("/opt/My App/run" "a \\"b\\" \\\\c \\$d")", Argv{"/opt/My App/run", R"(a "b" \c $d)"}},
        ExecRow{"IconNameAndFile", "app %i --title=%c %k",
                Argv{"app", "--icon", "my-icon", "--title=My App", "/usr/share/applications/my.desktop"}},
        ExecRow{"DeprecatedCodes", "app %d %D %n %N %v %m", Argv{"app"}},
        ExecRow{"EmbeddedFileCode", "app --open=%f", Argv{"app", "--open="}},
        ExecRow{"SpacesBetween", "  app   -x  ", Argv{"app", "-x"}},
        ExecRow{"UnknownCode", "app %z", std::nullopt},
        ExecRow{"TrailingPercent", "app %", std::nullopt},
        ExecRow{"UnclosedQuote", "\"app", std::nullopt},
        ExecRow{"Empty", "", std::nullopt},
        ExecRow{"OnlyACode", "%U", std::nullopt},
        ExecRow{"EmptyProgram", "\"\" arg", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A unit's name does not tell whether its first part is a launcher or belongs to the id, so both
// readings are returned, the longer first: gnome-org.gnome.Terminal, then org.gnome.Terminal.
TEST(DesktopEntry, ScopesNameTheApplicationTheDesktopStarted) {
    struct Row {
        const char* cgroups;
        std::vector<std::string> ids;
    };
    // A scope has to end in a part like -4821, which is dropped; app-noRandomPart.scope has none
    // and gives no id. A service may carry its random part after an @ or have none. A group below
    // the unit, such as /tab, does not hide it.
    const Row rows[] = {
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Terminal-4821.scope\n",
         {"gnome-org.gnome.Terminal", "org.gnome.Terminal"}},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.kde.konsole@a1b2c3.service\n",
         {"org.kde.konsole"}},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
         "app-flatpak-org.mozilla.firefox-1234.scope/tab\n",
         {"flatpak-org.mozilla.firefox", "org.mozilla.firefox"}},
        // '-' inside the id is escaped.
        {"0::/user.slice/app.slice/app-gnome-gnome\\x2dsystem\\x2dmonitor-99.scope\n",
         {"gnome-gnome-system-monitor", "gnome-system-monitor"}},
        {"0::/user.slice/app.slice/app-firefox.service\n", {"firefox"}},
        // The older layout's systemd hierarchy.
        {"12:memory:/\n1:name=systemd:/user.slice/app-gnome-gedit-5.scope\n", {"gnome-gedit", "gedit"}},
        {"0::/user.slice/user-1000.slice/session-2.scope\n", {}},
        {"0::/\n", {}},
        {"", {}},
        {"garbage without colons", {}},
        {"0::/app-.scope\n", {}},
        {"0::/app-noRandomPart.scope\n", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(DesktopEntry::scopeApplicationIDs(row.cgroups), row.ids) << row.cgroups;
}

TEST(DesktopEntry, IdsAndDesktops) {
    EXPECT_EQ(DesktopEntry::idFor("org.gnome.Terminal.desktop"), "org.gnome.Terminal");
    // A slash becomes '-', so files in subfolders keep distinct ids.
    EXPECT_EQ(DesktopEntry::idFor("kde4/kate.desktop"), "kde4-kate");
    DesktopEntry entry;
    entry.onlyShowIn = {"GNOME"};
    // The current desktop is a list split at colons, and one match in it is enough.
    EXPECT_TRUE(entry.shownIn("ubuntu:GNOME"));
    EXPECT_FALSE(entry.shownIn("KDE"));
    // With no desktop known, an OnlyShowIn list cannot match, so the entry is hidden; a NotShowIn
    // list cannot match either, so there the entry is shown.
    EXPECT_FALSE(entry.shownIn(""));
    // Cleared so that the NotShowIn rule is tested by itself.
    entry.onlyShowIn.clear();
    entry.notShowIn = {"KDE"};
    EXPECT_FALSE(entry.shownIn("KDE"));
    EXPECT_TRUE(entry.shownIn("XFCE"));
    EXPECT_TRUE(entry.shownIn(""));
}

TEST(DesktopSettingsPanes, EachPaneOpensTheDesktopsOwnPageOrNothing) {
    // No MATE program is in the set, so the MATE row tests a desktop whose settings program is not
    // installed.
    const std::set<std::string> installed{"gnome-control-center", "systemsettings", "xfce4-display-settings",
                                          "cinnamon-settings", "pavucontrol-qt"};
    // Takes the place of a search of the path. The full path it returns is what the expected
    // commands start with.
    auto find = [&](const std::string& program) -> std::optional<std::string> {
        if (!installed.count(program)) return std::nullopt;
        return "/usr/bin/" + program;
    };
    struct Row {
        const char* pane;
        const char* desktop;
        std::optional<Argv> command;
    };
    const std::string base(DesktopSettingsPanes::scheme);
    // The columns are the pane without its scheme, the current desktop and the command. In
    // KDE:GNOME the sharing page is missing from the first desktop, so the second supplies it.
    const Row rows[] = {
        {"com.apple.Sound-Settings.extension", "GNOME", Argv{"/usr/bin/gnome-control-center", "sound"}},
        {"com.apple.Sound-Settings.extension", "KDE", Argv{"/usr/bin/systemsettings", "kcm_pulseaudio"}},
        {"com.apple.Sound-Settings.extension", "LXQt", Argv{"/usr/bin/pavucontrol-qt"}},
        {"com.apple.Sound-Settings.extension", "MATE", std::nullopt},  // not installed
        {"com.apple.BluetoothSettings", "X-Cinnamon", Argv{"/usr/bin/cinnamon-settings", "bluetooth"}},
        {"com.apple.Displays-Settings.extension", "XFCE", Argv{"/usr/bin/xfce4-display-settings"}},
        {"com.apple.Keyboard-Settings.extension", "ubuntu:GNOME", Argv{"/usr/bin/gnome-control-center", "keyboard"}},
        {"com.apple.Focus-Settings.extension", "GNOME", Argv{"/usr/bin/gnome-control-center", "notifications"}},
        {"com.apple.Battery-Settings.extension", "KDE",
         Argv{"/usr/bin/systemsettings", "kcm_powerdevilprofilesconfig"}},
        {"com.apple.preference.security?Privacy_Camera", "GNOME", Argv{"/usr/bin/gnome-control-center", "camera"}},
        // What Linux does not ask for, or a desktop lacks, is absent.
        {"com.apple.preference.security?Privacy_Accessibility", "GNOME", std::nullopt},
        {"com.apple.preference.security?Privacy_AllFiles", "KDE", std::nullopt},
        {"com.apple.preference.security?Privacy_Camera", "KDE", std::nullopt},
        {"com.apple.Siri-Settings.extension", "GNOME", std::nullopt},
        {"com.apple.Time-Machine-Settings.extension", "KDE", std::nullopt},
        {"com.apple.Sound-Settings.extension", "i3", std::nullopt},
        {"com.apple.Sound-Settings.extension", "", std::nullopt},
        // The first desktop of the list that has the page wins.
        {"com.apple.Sharing-Settings.extension", "KDE:GNOME", Argv{"/usr/bin/gnome-control-center", "sharing"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DesktopSettingsPanes::command(base + row.pane, row.desktop, find), row.command)
            << row.pane << " on " << row.desktop;
    // An address without the scheme is no pane, even on a desktop whose settings program is
    // installed.
    EXPECT_EQ(DesktopSettingsPanes::command("https://example.com", "GNOME", find), std::nullopt);
    EXPECT_FALSE(DesktopSettingsPanes::isPaneAddress("https://example.com"));
}

}  // namespace
}  // namespace platform
