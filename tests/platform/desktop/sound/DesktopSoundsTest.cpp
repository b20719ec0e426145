// The desktop's sounds: names, theme files, and playing through a sound
// output that the test chooses (ALSA's configuration pointed at a file of
// the test's), so nothing is heard and no machine's sound card matters.
#include "platform/desktop/sound/DesktopSounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>
#include <string>

#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
using platform::DesktopSounds;

// A short, silent 16-bit mono WAV file.
std::string silentWave(int samples) {
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
        return out;
    };
    const uint32_t data = uint32_t(samples) * 2;
    return "RIFF" + le(36 + data, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) +
           le(8000, 4) + le(16000, 4) + le(2, 2) + le(16, 2) + "data" + le(data, 4) +
           std::string(data, '\0');
}

class DesktopSoundsTest : public testing::Test {
protected:
    // The sound output: ALSA's "null" device (takes every sound at once),
    // or no device at all.
    void useOutput(bool device) {
        const fs::path config = home.path() / (device ? "null.conf" : "none.conf");
        ASSERT_TRUE(rt::writeFileAtomic(config, device ? "pcm.!default { type null }\n" : ""));
        alsa.emplace("ALSA_CONFIG_PATH", config.string());
    }
    fs::path theme() {
        const fs::path folder = home.path() / "sounds";
        EXPECT_TRUE(rt::createDirectories(folder / "freedesktop" / "stereo"));
        EXPECT_TRUE(rt::writeFileAtomic(folder / "freedesktop" / "stereo" / "complete.wav",
                                        silentWave(400)));
        return folder;
    }

    testsupport::TempHome home;
    std::optional<testsupport::ScopedEnv> alsa;
    rt::VirtualLoop loop;
};

TEST(DesktopSoundNames, OfferedNamesMapToThemeSoundsAndNothingLeavesTheTheme) {
    struct Row {
        const char* name;
        std::optional<std::string> theme;
    };
    for (const Row& row : {Row{"Glass", "complete"}, Row{"Ping", "bell"}, Row{"bell", "bell"},
                           Row{"alarm-clock-elapsed", "alarm-clock-elapsed"}, Row{"Bell", {}},
                           Row{"../../etc/passwd", {}}, Row{"a/b", {}}, Row{"-x", {}},
                           Row{"", {}}}) {
        EXPECT_EQ(DesktopSounds::themeName(row.name), row.theme) << row.name;
    }
    // With the freedesktop theme installed, every offered name has its file.
    rt::VirtualLoop loop;
    DesktopSounds sounds(loop);
    if (!sounds.soundFile("bell")) GTEST_SKIP() << "no freedesktop sound theme";
    for (const auto& [name, theme] : DesktopSounds::offeredNames())
        EXPECT_TRUE(sounds.soundFile(name)) << name << " -> " << theme;
}

// The timer offers the theme's sounds by their own names, only those the
// theme has; a choice stored under a Mac's name becomes its theme sound's
// name, and a theme name stays.
TEST(DesktopSoundNames, TheTimerOffersTheThemesSoundsAndStoredMacNamesAreMapped) {
    testsupport::TempHome home;
    const auto stereo = home.path() / "themes" / "freedesktop" / "stereo";
    std::filesystem::create_directories(stereo);
    for (const char* file : {"complete.oga", "bell.ogg", "unrelated.oga"})
        ASSERT_TRUE(rt::writeFileAtomic(stereo / file, "x"));
    rt::VirtualLoop loop;
    DesktopSounds sounds(loop, {home.path() / "themes"});
    // Playing for the simulated Mac, the system's names stay.
    EXPECT_EQ(sounds.names().front(), "Basso");
    EXPECT_EQ(sounds.replacementFor("Glass"), std::nullopt);
    sounds.offerThemeNames(true);
    EXPECT_EQ(sounds.names(), (std::vector<std::string>{"bell", "complete"}));
    EXPECT_EQ(sounds.replacementFor("Glass"), "complete");
    EXPECT_EQ(sounds.replacementFor("Submarine"), "phone-incoming-call");
    EXPECT_EQ(sounds.replacementFor("complete"), std::nullopt);
    EXPECT_EQ(sounds.replacementFor("glass"), std::nullopt);
}

TEST_F(DesktopSoundsTest, WithoutASoundOutputPlayReportsAndNothingPlays) {
    useOutput(false);
    DesktopSounds sounds(loop, {theme()});
    EXPECT_FALSE(sounds.play("Glass", true));
    EXPECT_NE(sounds.lastError().find("could not play"), std::string::npos) << sounds.lastError();
    EXPECT_FALSE(sounds.play("Ping", false));  // no file in this theme
    EXPECT_NE(sounds.lastError().find("no sound named"), std::string::npos) << sounds.lastError();
    sounds.stop(1);  // an unknown handle does nothing
    loop.advance(std::chrono::seconds(2));
    EXPECT_FALSE(sounds.isPlaying(1));
}

TEST_F(DesktopSoundsTest, ASoundPlaysOnceOrLoopsUntilStopped) {
    useOutput(true);
    DesktopSounds sounds(loop, {theme()});
    const auto once = sounds.play("Glass", false);
    ASSERT_TRUE(once) << sounds.lastError();
    EXPECT_TRUE(sounds.lastError().empty());
    EXPECT_TRUE(loop.runUntil([&] { return !sounds.isPlaying(*once); }));

    const auto looping = sounds.play("complete", true);
    ASSERT_TRUE(looping) << sounds.lastError();
    // Each end starts it again (no sooner than 0.2 s after the last start).
    for (int round = 0; round < 3; ++round) {
        loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
        loop.advance(std::chrono::milliseconds(200));
        EXPECT_TRUE(sounds.isPlaying(*looping)) << round;
    }
    sounds.stop(*looping);
    EXPECT_FALSE(sounds.isPlaying(*looping));
    loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
    loop.advance(std::chrono::seconds(1));
    EXPECT_FALSE(sounds.isPlaying(*looping));
}

}  // namespace
