#include "statusitem/LaunchAtLogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "rt/Files.h"
#include "support/TestEnv.h"

namespace statusitem {
namespace {

TEST(LaunchAtLoginTest, ExecQuotesThePathAsTheDesktopEntryRulesSay) {
    EXPECT_EQ(LaunchAtLogin::quoteExec("/usr/bin/velkanotch"), "\"/usr/bin/velkanotch\"");
    EXPECT_EQ(LaunchAtLogin::quoteExec("/opt/my apps/velka"), "\"/opt/my apps/velka\"");
    // A quote is escaped for the argument, and the backslash once more for
    // the string value; a percent sign is not a field code.
    EXPECT_EQ(LaunchAtLogin::quoteExec("/a\"b$c%d"), "\"/a\\\\\"b\\\\$c%%d\"");
}

// Whatever the path holds, the written entry has its seven lines, reads as
// on, and its Exec key gives back exactly that path; a path the format
// cannot hold is refused and nothing is written.
TEST(LaunchAtLoginTest, EveryPathReadsBackAsTheSameCommandOrIsRefused) {
    struct Case {
        const char* name;
        std::string path;
        bool written;
    };
    const Case cases[] = {
        {"plain", "/usr/bin/velkanotch", true},
        {"spaces", "/opt/my apps/velka", true},
        {"shellCharacters", "/a\"b$c`d\\e%f'g;h&i|j*k?l(m)n#o~p<q>r", true},
        {"hiddenLineInjected", "/opt/a\nHidden=true\nX=/velkanotch", true},
        {"secondExecInjected", "/opt/a\nExec=/bin/sh -c evil\n[Desktop Entry]\nB=/velkanotch", true},
        {"carriageReturnAndTab", "/opt/a\rHidden=true\tb", true},
        {"escapeLookalikes", "/opt/a\\nb\\s\\%%u", true},
        {"utf8", "/opt/Velka Çentik/velkanotch", true},
        {"controlCharacter", "/opt/a\x01" "b", false},
        {"escapeSequence", "/opt/\x1b[31mred", false},
        {"delete", "/opt/a\x7f", false},
        {"notUtf8", "/opt/\xff\xfe", false},
    };
    for (const auto& c : cases) {
        testsupport::TempHome home;
        const auto config = home.path() / ".config";
        const auto error = LaunchAtLogin::set(true, config, c.path);
        EXPECT_EQ(!error, c.written) << c.name;
        const auto file = rt::readFile(LaunchAtLogin::entryPath(config));
        if (!c.written) {
            EXPECT_FALSE(file) << c.name;
            continue;
        }
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(std::count(file->begin(), file->end(), '\n'), 7) << c.name;
        EXPECT_TRUE(LaunchAtLogin::isEnabled(config)) << c.name;
        EXPECT_EQ(LaunchAtLogin::execArguments(*file), std::vector<std::string>{c.path}) << c.name;
    }
}

TEST(LaunchAtLoginTest, SwitchingWritesReadsBackAndRemovesTheEntry) {
    testsupport::TempHome home;
    const auto config = home.path() / ".config";
    LaunchAtLoginModel model(config, "/opt/velka/velkanotch");
    EXPECT_FALSE(model.isEnabled.value());
    model.set(true);
    EXPECT_TRUE(model.isEnabled.value());
    EXPECT_FALSE(model.error.value());
    const auto file = rt::readFile(LaunchAtLogin::entryPath(config));
    ASSERT_TRUE(file);
    EXPECT_NE(file->find("Type=Application\n"), std::string::npos);
    EXPECT_NE(file->find("Exec=\"/opt/velka/velkanotch\"\n"), std::string::npos);
    EXPECT_NE(file->find("X-GNOME-Autostart-enabled=true\n"), std::string::npos);
    model.set(false);
    EXPECT_FALSE(model.isEnabled.value());
    EXPECT_FALSE(std::filesystem::exists(LaunchAtLogin::entryPath(config)));
    // Off twice is no error.
    model.set(false);
    EXPECT_FALSE(model.error.value());
}

TEST(LaunchAtLoginTest, AHandEditedEntryIsReadButLeftAlone) {
    testsupport::TempHome home;
    const auto config = home.path() / ".config";
    const auto path = LaunchAtLogin::entryPath(config);
    std::filesystem::create_directories(path.parent_path());
    const std::string mine = "[Desktop Entry]\nType=Application\nExec=velkanotch --quiet\n"
                             "X-GNOME-Autostart-enabled=false\n";
    std::ofstream(path) << mine;
    LaunchAtLoginModel model(config, "/opt/velka/velkanotch");
    EXPECT_FALSE(model.isEnabled.value());
    model.refresh();
    EXPECT_EQ(rt::readFile(path).value_or(""), mine);
    std::ofstream(path) << "[Desktop Entry]\nExec=velkanotch --quiet\n";
    model.refresh();
    EXPECT_TRUE(model.isEnabled.value());
    // A folder in its place is not an entry.
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    model.refresh();
    EXPECT_FALSE(model.isEnabled.value());
}

TEST(LaunchAtLoginTest, AFailureIsShownAndTheSwitchFallsBack) {
    testsupport::TempHome home;
    const auto config = home.path() / ".config";
    std::filesystem::create_directories(config);
    // A file where the autostart folder should be.
    std::ofstream(config / "autostart") << "x";
    LaunchAtLoginModel model(config, "/opt/velka/velkanotch");
    model.set(true);
    EXPECT_FALSE(model.isEnabled.value());
    ASSERT_TRUE(model.error.value());
    EXPECT_NE(model.error.value()->find("autostart"), std::string::npos);
    // Without an absolute executable nothing is written.
    LaunchAtLoginModel relative(home.path() / "other", "velkanotch");
    relative.set(true);
    EXPECT_TRUE(relative.error.value());
    EXPECT_FALSE(relative.isEnabled.value());
}

}  // namespace
}  // namespace statusitem
