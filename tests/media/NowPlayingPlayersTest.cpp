// The monitor's direct line to players: notifications, pause and resume
// scripts, the sources panel's action and the music tile's resume chain.
#include "MediaFixture.h"

namespace mediatest {
namespace {

using Monitor = media::NowPlayingMonitor;

// Gives the tests a way to play the part of Spotify and Music. `notify` sends the dictionary as
// JSON text and drains the loop before it returns, so an assertion right after it already sees the
// monitor's reaction.
class PlayersTest : public MonitorTest {
protected:
    void notify(const char* name, const Json& info) {
        distributed.post(name, info.dump());
        loop.runPending();
    }
    static constexpr const char* kSpotify = "com.spotify.client.PlaybackStateChanged";
    static constexpr const char* kMusic = "com.apple.Music.playerInfo";
};

TEST_F(PlayersTest, NotificationItemsStandInWhileTheHelperHasNone) {
    auto& m = started();
    m.observeMusicAndSpotify();
    notify(kSpotify, {{"Player State", "Paused"}, {"Name", "Song"}, {"Artist", "Band"}, {"Duration", 215000}});
    ASSERT_TRUE(m.media.value());
    EXPECT_EQ(m.media.value()->title, "Song");
    EXPECT_FALSE(m.media.value()->isPlaying);
    // Spotify's duration arrives in milliseconds: 215000 comes out as 215 seconds.
    EXPECT_EQ(m.media.value()->duration, 215);
    EXPECT_FALSE(m.media.value()->controllable);
    EXPECT_EQ(m.media.value()->app->name, "com.spotify.client");  // not running: its identifier

    // A title from the helper hides the notification item but does not discard it, so the helper's
    // empty report two lines on brings "Song" back.
    line({{"title", "Helper"}, {"playing", true}, {"pid", 0}});
    EXPECT_EQ(m.media.value()->title, "Helper");
    line({{"empty", true}});
    EXPECT_EQ(m.media.value()->title, "Song");

    // A stop from Music leaves Spotify's item; Spotify's own clears it.
    notify(kMusic, {{"Player State", "Stopped"}});
    EXPECT_EQ(m.media.value()->title, "Song");
    // Music's item now takes the place of Spotify's as the one shown, and the fractional position
    // is kept as 12.5 rather than rounded.
    notify(kMusic, {{"Player State", "Playing"}, {"Name", "Tune"}, {"Playback Position", 12.5}});
    EXPECT_EQ(m.media.value()->app->name, "Music");
    EXPECT_EQ(m.media.value()->elapsed, 12.5);
    notify(kSpotify, {{"Player State", "Playing"}});  // no name: Spotify's item only
    EXPECT_EQ(m.media.value()->title, "Tune");
    // An empty name counts as no item. Spotify's was already cleared by the nameless notification
    // above, so nothing is left to fall back on and the value becomes empty.
    notify(kMusic, {{"Name", ""}});
    EXPECT_FALSE(m.media.value());
}

TEST_F(PlayersTest, PauseAndResumeScriptsByFamily) {
    EXPECT_EQ(Monitor::pauseScript("com.apple.Music"), "tell application id \"com.apple.Music\" to pause");
    EXPECT_EQ(Monitor::resumeScript("com.apple.TV"), "tell application id \"com.apple.TV\" to play");
    const auto safari = Monitor::pauseScript("com.apple.Safari");
    ASSERT_TRUE(safari);
    // The search text includes the line break and the indentation, so a change in the script's
    // layout fails here as well as a change in its wording.
    EXPECT_NE(safari->find("\n                do JavaScript \"document.querySelectorAll"), std::string::npos);
    const auto chrome = Monitor::resumeScript("com.brave.Browser");
    ASSERT_TRUE(chrome);
    EXPECT_NE(chrome->find("if (execute t javascript \"(function(){"), std::string::npos);
    // The script compares the JavaScript's answer with "ok" and returns at once, which keeps it
    // from resuming something in a further tab.
    EXPECT_NE(chrome->find(") is \"ok\" then return"), std::string::npos);
    EXPECT_EQ(std::count(chrome->begin(), chrome->end(), '\n'), 8);
    // An application outside the known families yields an empty optional, which is what makes
    // `activate` open it instead.
    EXPECT_FALSE(Monitor::pauseScript("org.videolan.vlc"));
    EXPECT_FALSE(Monitor::resumeScript("com.apple.music"));  // exact comparison
}

TEST_F(PlayersTest, BrowserScriptsPauseEveryTabAndResumeOneElement) {
    auto& m = started();
    auto& safari = scripts.app("com.apple.Safari");
    // The nesting is windows, then tabs, then media elements. The first window has two tabs
    // holding two elements and one, and the second window has one tab with one. Playing elements
    // sit in both tabs of the first window, so pausing only the front tab would not pass.
    safari.windows = {{{{false, 5}, {true, 0}}, {{false, 9}}}, {{{true, 3}}}};
    m.runAppleScript(*Monitor::pauseScript("com.apple.Safari"));
    // The script's effect is visible only after the loop has run, so the elements must not be
    // inspected before this.
    loop.runPending();
    for (const auto& window : safari.windows)
        for (const auto& tab : window)
            for (const auto& element : tab) EXPECT_TRUE(element.paused);
    m.runAppleScript(*Monitor::resumeScript("com.apple.Safari"));
    loop.runPending();
    int playing = 0;
    // Counting over the whole tree, rather than looking at one element, is what shows that
    // resuming did not restart the others that the pause script stopped.
    for (const auto& window : safari.windows)
        for (const auto& tab : window)
            for (const auto& element : tab) playing += !element.paused;
    EXPECT_EQ(playing, 1);
    EXPECT_FALSE(safari.windows[0][0][0].paused);  // the first started one
}

TEST_F(PlayersTest, ScriptRunsAreLogged) {
    auto& m = started();
    testsupport::LogTail log;
    // A refusal lets the script run and end with status 1, and the log line then carries both the
    // error text and the script. This differs from the launch failure further down.
    scripts.app("com.apple.Music").refusesControl = true;
    m.runAppleScript("tell application id \"com.apple.Music\" to pause");
    scripts.app("com.spotify.client");
    // The leading line breaks do not reach the log, so the message shows the command rather than a
    // blank line.
    m.runAppleScript("\n\ntell application id \"com.spotify.client\" to pause");
    loop.runPending();
    // Here the script does not get to run at all, so the message gives the launch error and leaves
    // the script "x" out.
    scripts.launchFailure = "No such file or directory";
    m.runAppleScript("x");
    loop.runPending();
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "AppleScript hatası (1): Not authorized to send Apple events to com.apple.Music. (-1743) | "
                  "tell application id \"com.apple.Music\" to pause",
                  "AppleScript tamam: tell application id \"com.spotify.client\" to pause",
                  "AppleScript başlatılamadı: No such file or directory"}));
}

TEST_F(PlayersTest, ActivateResumesScriptedAppsAndOpensOthers) {
    auto& m = started();
    workspace.install("org.example.player", "/Applications/Player.app", "Player");
    // Only the identifier and the playing flag vary between the sources, so a difference in
    // behaviour comes from these two alone.
    auto source = [](std::string id, bool playing) {
        Monitor::Source s;
        s.pid = 7;
        s.title = "T";
        s.isPlaying = playing;
        s.app = Monitor::SourceApp{id, "n", std::nullopt};
        return s;
    };
    m.activate(source("com.apple.Safari", true));
    // The list is read without draining the loop, because a script is recorded as soon as it is
    // launched. A source that is already playing launches none.
    EXPECT_TRUE(scripts.scripts().empty());
    m.activate(source("com.apple.Safari", false));
    ASSERT_EQ(scripts.scripts().size(), 1u);
    EXPECT_EQ(scripts.scripts()[0], *Monitor::resumeScript("com.apple.Safari"));
    // There is no resume script for this identifier, so the workspace is asked to open the
    // application instead.
    m.activate(source("org.example.player", false));
    ASSERT_EQ(workspace.calls().size(), 1u);
    EXPECT_EQ(workspace.calls()[0].action, platform::SimWorkspace::Action::openApplication);
}

TEST_F(PlayersTest, MusicThatStaysPausedGoesThroughAllThreeWays) {
    workspace.install("com.apple.Music", "/System/Applications/Music.app", "Music");
    auto& m = started();
    auto& music = scripts.app("com.apple.Music");
    music.playerState = platform::SimScriptApp::PlayerState::stopped;  // `play` cannot start it
    testsupport::LogTail log;
    m.openMusicAndResume();
    // Two looks without Music, then Music reports a paused track.
    auto musicSources = [&](bool playing) {
        // The title ends in a backslash and contains quotes, the two characters that need escaping
        // inside an AppleScript string.
        line({{"sources", {{{"pid", player}, {"title", "Say \"hi\"\\"}, {"artist", "A"}, {"playing", playing}}}}});
    };
    advance(1.0);
    musicSources(false);
    advance(0.5);
    // The first way is a `play` line written out, not a script, which is why only two scripts are
    // counted after three ways.
    EXPECT_NE(written().find("play\n"), std::string::npos);
    // After each way Music is reported as still paused and two seconds pass in total, enough for
    // the check that follows the way and the step to the next one.
    for (int way = 0; way < 3; ++way) {
        advance(1.5);
        musicSources(false);
        advance(0.5);
    }
    ASSERT_EQ(scripts.scripts().size(), 2u);
    EXPECT_EQ(scripts.scripts()[0], "tell application id \"com.apple.Music\" to play");
    EXPECT_NE(scripts.scripts()[1].find("whose name is \"Say \\\"hi\\\"\\\\\" and artist is \"A\")"),
              std::string::npos);
    const auto lines = log.messages();
    // Only a minimum is required, because the lines between the second and the last are not pinned
    // one by one.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Müzik Aç: Müzik zaten açık");
    EXPECT_EQ(lines[1], "Müzik Aç: deneme 3, Müzik bildirdi: \"Say \"hi\"\\\" (çalıyor: false)");
    EXPECT_EQ(lines.back(), "Müzik Aç: hiçbir yolla başlatılamadı");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Müzik Aç: 3. yol sonrası çalıyor mu: false"), 1);
}

TEST_F(PlayersTest, MusicAlreadyPlayingStopsAtTheFirstLook) {
    auto& m = started();
    line({{"sources", {{{"pid", player}, {"title", "Now"}, {"playing", true}}}}});
    testsupport::LogTail log;
    m.openMusicAndResume();
    // Ten seconds would be enough for the whole chain of the previous test. The exact log
    // comparison thus shows that a playing track ends it at attempt 1, with no further looks or
    // ways.
    advance(10);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Müzik Aç: Müzik zaten açık",
                                        "Müzik Aç: deneme 1, Müzik bildirdi: \"Now\" (çalıyor: true)"}));
    EXPECT_TRUE(scripts.scripts().empty());
}

}  // namespace
}  // namespace mediatest
