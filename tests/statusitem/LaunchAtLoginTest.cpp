#include "statusitem/LaunchAtLogin.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "rt/Files.h"
#include "rt/Process.h"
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
        {"shellCharacters", "/a\"b$c`d\\e'g;h&i|j*k?l(m)n#o~p<q>r", true},
        {"hiddenLineInjected", "/opt/a\nHidden=true\nX=/velkanotch", true},
        {"secondExecInjected", "/opt/a\nExec=/bin/sh -c evil\n[Desktop Entry]\nB=/velkanotch", true},
        {"carriageReturnAndTab", "/opt/a\rHidden=true\tb", true},
        {"escapeLookalikes", "/opt/a\\nb\\s\\t", true},
        {"utf8", "/opt/Velka Çentik/velkanotch", true},
        {"controlCharacter", "/opt/a\x01" "b", false},
        {"escapeSequence", "/opt/\x1b[31mred", false},
        {"delete", "/opt/a\x7f", false},
        {"notUtf8", "/opt/\xff\xfe", false},
        // The desktop would never start it.
        {"percent", "/opt/100%/velkanotch", false},
        {"fieldCodeLookalike", "/opt/a%%u/velkanotch", false},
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

// The desktop's own loader (GLib's, where it is installed) loads and starts
// every entry we write; a path it could not start is refused and the switch
// stays off, with the reason shown.
TEST(LaunchAtLoginTest, TheDesktopStartsEveryEntryThatIsOn) {
    const std::filesystem::path gio = "/usr/bin/gio";
    if (!std::filesystem::exists(gio)) GTEST_SKIP() << "no GLib loader here";
    testsupport::TempHome home;
    const auto config = home.path() / ".config";
    for (const std::string folder : {"plain", "my apps", "a\"b$c`d'e;f&g(h)\\i", "100%", "a%%u"}) {
        const auto program = home.path() / folder / "velkanotch";
        const auto marker = home.path() / (std::to_string(std::hash<std::string>()(folder)) + ".ran");
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n: > '" << marker.string() << "'\n";
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        LaunchAtLoginModel model(config, program.string());
        model.set(false);
        model.set(true);
        if (!model.isEnabled.value()) {
            EXPECT_NE(folder.find('%'), std::string::npos) << folder;
            ASSERT_TRUE(model.error.value()) << folder;
            EXPECT_NE(model.error.value()->find("percent"), std::string::npos) << folder;
            continue;
        }
        const auto launched =
            rt::run({gio.string(), {"launch", LaunchAtLogin::entryPath(config).string()}},
                    {.timeout = std::chrono::seconds(20)});
        EXPECT_TRUE(launched.launched && launched.status.success()) << folder << ": " << launched.err;
        bool ran = false;
        for (int i = 0; i < 400 && !ran; ++i) {
            ran = std::filesystem::exists(marker);
            if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(ran) << folder;
    }
    // An entry an earlier version wrote for such a path reads as off.
    const auto path = LaunchAtLogin::entryPath(config);
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nExec=\"/opt/100%%/velkanotch\"\n";
    EXPECT_FALSE(LaunchAtLogin::isEnabled(config));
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
