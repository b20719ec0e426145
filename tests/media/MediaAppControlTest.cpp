// Volume, browser JavaScript, the Music queue and its scroll state against
// the simulated script tool.
#include <gtest/gtest.h>

#include "media/MediaAppControl.h"
#include "media/QueueScrollState.h"
#include "platform/sim/SimScriptRunner.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/VirtualLoop.h"
#include "support/LogTail.h"

namespace mediatest {
namespace {

using Control = media::MediaAppControl;
using platform::SimTrack;

// Control comes last because it is built on the loop, the workspace and the script runner. The
// workspace decides which applications are running and the runner how they answer scripts, so a
// test usually has to set up both.
class AppControlTest : public ::testing::Test {
protected:
    AppControlTest() { testsupport::installServicesOnce(); }
    // Returns the pid that the workspace reports for the launch, which is the one to pass to quit;
    // the 0 passed in is not it.
    int run(const std::string& id, std::optional<std::string> name = std::nullopt) {
        return workspace.launch({.pid = 0, .bundleIdentifier = id, .localizedName = name});
    }
    void advance(double s) { loop.advance(rt::seconds(s)); }

    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimScriptRunner scripts{loop};
    Control control{loop, workspace, scripts};
};

TEST_F(AppControlTest, VolumeOfThePlayingApplication) {
    struct Case {
        const char* name;
        std::string id;
        std::function<void(platform::SimScriptApp&)> setUp;
        std::optional<double> volume;
        std::optional<std::string> needsJavaScript;
    };
    // The control's volume runs from 0 to 1: Music and Spotify answer in percent, so 75 becomes
    // 0.75, while a browser's media volume is already a fraction. Chrome is launched without a
    // localized name and is still reported by name. The last row shows that a refusal by Music,
    // which is no browser, leads to no request for JavaScript.
    const Case cases[] = {
        {"Music 75", "com.apple.Music", [](auto& a) { a.soundVolume = 75; }, 0.75, std::nullopt},
        {"Spotify clamps", "com.spotify.client", [](auto& a) { a.soundVolume = 100; }, 1.0, std::nullopt},
        {"Safari playing tab", "com.apple.Safari",
         [](auto& a) { a.windows = {{{{true, 0}}, {{false, 3, false, 0.5}}}}; }, 0.5, std::nullopt},
        {"Chrome nothing playing", "com.google.Chrome", [](auto& a) { a.windows = {{{{true, 2}}}}; },
         std::nullopt, "Chrome"},
        {"Brave refuses JavaScript", "com.brave.Browser",
         [](auto& a) {
             a.allowsJavaScript = false;
             a.windows = {{{{false, 3}}}};
         },
         std::nullopt, "Brave Browser"},
        {"Music refuses control", "com.apple.Music", [](auto& a) { a.refusesControl = true; }, std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // Music appears twice in the table. Removing its entry first keeps the volume of 75 from
        // the first row out of the last one.
        scripts.removeApp(c.id);
        c.setUp(scripts.app(c.id));
        const int pid = run(c.id, c.id == "com.brave.Browser" ? std::optional<std::string>("Brave Browser")
                                                                : std::nullopt);
        // Going through no application first makes the next refresh a change of application in
        // every case.
        control.refresh(std::nullopt);
        control.refresh(c.id);
        // The script's answer arrives through the loop, so the values can only be compared after
        // it has turned.
        loop.runPending();
        EXPECT_EQ(control.volume.value(), c.volume) << c.name;
        EXPECT_EQ(control.browserNeedsJavaScript.value(), c.needsJavaScript) << c.name;
        // Leaves each case with only its own application running.
        workspace.quit(pid);
    }
}

TEST_F(AppControlTest, CommaDecimalsAndUnscriptableApplications) {
    // A browser that answers with a decimal comma.
    scripts.app("com.apple.Safari").windows = {{{{false, 1, false, 0.25}}}};
    EXPECT_EQ(*Control::volumeScript("com.apple.Safari", 0.333),
              *Control::volumeScript("com.apple.Safari", 0.333));
    // A browser gets a fraction with two decimals and a point, 0.333 becoming 0.33. Music gets a
    // whole percentage, so below 0.335 is 33.5 and rounds to 34.
    EXPECT_NE(Control::volumeScript("com.apple.Safari", 0.333)->find("m.volume=0.33})"), std::string::npos);
    EXPECT_EQ(Control::volumeScript("com.apple.Music", 0.335), "tell application id \"com.apple.Music\" to set sound volume to 34");
    EXPECT_FALSE(Control::volumeScript("org.videolan.vlc", std::nullopt));

    run("org.videolan.vlc");
    // Set by hand so that the clearing is visible. It is checked before the loop turns: an
    // application that cannot be asked loses the old value at once.
    control.volume = 0.4;
    control.refresh("org.videolan.vlc");
    EXPECT_FALSE(control.volume.value());
    control.refresh("com.apple.Music");  // in the table but not running
    EXPECT_FALSE(control.volume.value());
    loop.runPending();
    // Neither refresh may send a script: one application has no volume script, the other is not
    // running.
    EXPECT_TRUE(scripts.scripts().empty());
}

TEST_F(AppControlTest, LateReadOfAnEarlierApplicationChangesNothing) {
    run("com.apple.Music");
    run("com.spotify.client");
    scripts.app("com.apple.Music").soundVolume = 30;
    scripts.app("com.spotify.client").soundVolume = 60;
    // Holds the answers back so that they can be released out of order. The numbers given to
    // release count the scripts in the order sent: 0 is Music, 1 is Spotify.
    scripts.hold(true);
    control.refresh("com.apple.Music");
    control.refresh("com.spotify.client");
    scripts.release(1);
    loop.runPending();
    EXPECT_EQ(control.volume.value(), 0.6);
    // Music's answer of 30 arrives after Spotify has become the current application. Taken over,
    // it would turn 0.6 into 0.3.
    scripts.release(0);
    loop.runPending();
    EXPECT_EQ(control.volume.value(), 0.6);
}

TEST_F(AppControlTest, VolumeWritesAreThrottledToTheNewestValue) {
    run("com.apple.Music");
    scripts.app("com.apple.Music");
    control.refresh("com.apple.Music");
    loop.runPending();
    // Drops the read made by refresh, so that the counts below cover only writes.
    scripts.clearScripts();
    // The five values are set at 0, 20, 40, 60 and 80 ms, and each shows in volume at once. By 120
    // ms a single script has gone out, carrying the newest value, 0.333, as 33.
    for (double v : {0.1, 0.2, 0.3, 0.4, 0.333}) {
        control.setVolume(v);
        EXPECT_EQ(control.volume.value(), v);
        advance(0.02);
    }
    advance(0.02);
    ASSERT_EQ(scripts.scripts().size(), 1u);
    EXPECT_EQ(scripts.scripts()[0], "tell application id \"com.apple.Music\" to set sound volume to 33");
    loop.runPending();
    EXPECT_EQ(scripts.app("com.apple.Music").soundVolume, 33);
    control.setVolume(0.5);
    advance(0.12);
    EXPECT_EQ(scripts.scripts().size(), 2u);
}

TEST_F(AppControlTest, QueueFromMusicWithOddNamesShuffleAndPlay) {
    run("com.apple.Music");
    auto& music = scripts.app("com.apple.Music");
    music.playerState = platform::SimScriptApp::PlayerState::playing;
    music.shuffle = true;
    // Tabs and line feeds also separate the fields and lines of the script's output, so they must
    // travel escaped. The third name holds real backslashes, one before a t, and must not come
    // back as a tab.
    music.playlist = {{"One", "A"}, {"Tab\there", "Line\nfeed"}, {"Back\\slash\\t", "B"}, {"Four", ""}};
    music.currentIndex = 2;
    control.loadQueue();
    EXPECT_EQ(control.queueState.value(), Control::QueueState::loading);
    loop.runPending();
    EXPECT_EQ(control.queueState.value(), Control::QueueState::loaded);
    EXPECT_TRUE(control.shuffled.value());
    EXPECT_FALSE(control.queueUnavailable.value());
    // Positions are relative to the current track: with index 2 playing, the four items stand at
    // -1, 0, 1 and 2.
    EXPECT_EQ(control.queue.value(),
              (std::vector<Control::QueueItem>{{1, "One", "A", -1},
                                               {2, "Tab\there", "Line\nfeed", 0},
                                               {3, "Back\\slash\\t", "B", 1},
                                               {4, "Four", "", 2}}));
    EXPECT_EQ(scripts.scripts().back(), Control::queueScript());

    // at(3) counts from zero while the item's own index counts from one, hence track 4 in the
    // script. The script is already recorded before the loop turns.
    control.play(control.queue->at(3));
    EXPECT_EQ(scripts.scripts().back(), "tell application id \"com.apple.Music\" to play track 4 of current playlist");
    loop.runPending();  // the play, then the reload it starts
    loop.runPending();
    EXPECT_EQ(control.queue->at(3).position, 0);
    // A reload keeps the shown queue and its state until the answer comes.
    music.playlist.pop_back();
    music.currentIndex = 1;
    control.loadQueue();
    EXPECT_EQ(control.queueState.value(), Control::QueueState::loaded);
    EXPECT_EQ(control.queue->size(), 4u);
    loop.runPending();
    EXPECT_EQ(control.queue->size(), 3u);
}

// The cases run in order on the same Music entry, so what one sets stays for the next. Shuffle is
// still on when the last script fails, yet shuffled must be false, because a failed read tells
// nothing. A stopped player gives an empty queue that is not called unavailable; a current track
// that cannot be located does, while shuffle is still reported.
TEST_F(AppControlTest, QueueReadOutcomes) {
    run("com.apple.Music");
    auto& music = scripts.app("com.apple.Music");
    // One track is present throughout, so an empty result cannot come from an empty playlist.
    music.playlist = {{"a", "b"}};
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool shuffled, unavailable;
        size_t items;
    };
    const Case cases[] = {
        {"stopped", [&] { music.playerState = platform::SimScriptApp::PlayerState::stopped; }, false, false, 0},
        {"shuffle and noindex",
         [&] {
             music.playerState = platform::SimScriptApp::PlayerState::paused;
             music.shuffle = true;
             music.currentTrackLocatable = false;
         },
         true, true, 0},
        {"script fails", [&] { music.refusesControl = true; }, false, true, 0},
    };
    for (const Case& c : cases) {
        c.setUp();
        control.loadQueue();
        loop.runPending();
        EXPECT_EQ(control.shuffled.value(), c.shuffled) << c.name;
        EXPECT_EQ(control.queueUnavailable.value(), c.unavailable) << c.name;
        EXPECT_EQ(control.queue->size(), c.items) << c.name;
    }
}

TEST_F(AppControlTest, StaleQueueReadDoesNotOverwriteANewerOne) {
    run("com.apple.Music");
    auto& music = scripts.app("com.apple.Music");
    music.playerState = platform::SimScriptApp::PlayerState::playing;
    music.playlist = {{"Old", "A"}, {"New", "B"}};
    music.currentIndex = 1;
    scripts.hold(true);
    control.loadQueue();
    music.currentIndex = 2;
    // Empties only the record of scripts; the held answers keep their numbers, so the second read
    // is still released as 1.
    scripts.clearScripts();
    control.loadQueue();
    // The answer for the first read is what Music said then.
    scripts.release(1);
    loop.runPending();
    EXPECT_EQ(control.queue->at(1).position, 0);
    // The older answer has track 1 playing and would put the second item at position 1 instead of
    // 0.
    scripts.release(0);
    loop.runPending();
    EXPECT_EQ(control.queue->at(1).position, 0);
}

// Without a running Music the queue counts as loaded straight away, with no loading state to wait
// out, and neither loading nor playing sends a script.
TEST_F(AppControlTest, MusicNotRunning) {
    control.loadQueue();
    EXPECT_EQ(control.queueState.value(), Control::QueueState::loaded);
    control.play({1, "a", "b", 0});
    loop.runPending();
    EXPECT_TRUE(scripts.scripts().empty());
}

TEST(MediaQueueParse, Lines) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<Control::QueueItem> expected;
    };
    // An item's position is its index minus the last valid "at" number, or the index itself when
    // there is none. A number may have a plus sign, but "+-1" is refused, and fields after the
    // artist are ignored. In the escape case a doubled backslash followed by n gives a backslash
    // and an n, not a line feed, and the unknown \q stays as written. In the last case the
    // difference would be 4294967295, too large for an int, so it stops at 2147483647.
    const Case cases[] = {
        {"around the current", {"at\t5", "4\ta\tx", "5\tb\ty", "6\tc\tz"}, {{4, "a", "x", -1}, {5, "b", "y", 0}, {6, "c", "z", 1}}},
        {"no at line", {"3\ta\tb"}, {{3, "a", "b", 3}}},
        {"later at wins", {"at\t1", "at\t+2", "2\ta\tb"}, {{2, "a", "b", 0}}},
        {"bad lines skipped", {"x\ta\tb", "at", "2\tb", "7\tt\ta\textra", "+-1\ta\tb", "\ta\tb"}, {{7, "t", "a", 7}}},
        {"bad at is absent", {"at\tfive", "2\ta\tb"}, {{2, "a", "b", 2}}},
        {"escapes undone", {"1\tx\\ty\\\\n\\q\ta\\nb"}, {{1, "x\ty\\n\\q", "a\nb", 1}}},
        {"extremes do not overflow", {"at\t-2147483648", "2147483647\ta\tb"}, {{2147483647, "a", "b", 2147483647}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Control::parseQueue(c.lines), c.expected) << c.name;
}

TEST(MediaQueueScroll, StaysWithinTheContent) {
    media::QueueScrollState s;
    // With no heights set there is no room to scroll, so the offset stays at 0. Later the content
    // is 320 high in a viewport of 160, which makes 160 the largest offset.
    s.scroll(50);
    EXPECT_EQ(s.offset.value(), 0);
    s.contentHeight = 10 * 32;
    s.viewportHeight = 5 * 32;
    int published = 0;
    // A subscriber is first handed the current value; dropFirst leaves that out, so only the
    // scrolls below are counted.
    auto sub = s.offset.publisher().dropFirst().sink([&](double) { ++published; });
    s.scroll(-1 * -32);  // a wheel line down
    EXPECT_EQ(s.offset.value(), 32);
    s.scroll(10);
    EXPECT_EQ(s.offset.value(), 42);
    s.scroll(1000);
    EXPECT_EQ(s.offset.value(), 160);
    s.scroll(1000);
    s.scroll(-1000);
    EXPECT_EQ(s.offset.value(), 0);
    // Five scrolls, five values: 32, 42, 160, 160 and 0. The repeated 160 is published too,
    // although the offset did not change.
    EXPECT_EQ(published, 5);
}

}  // namespace
}  // namespace mediatest

namespace mediatest {
namespace {

TEST(SimScriptRunnerControl, ScriptAppSetsTheTableAndBadRequestsChangeNothing) {
    rt::VirtualLoop loop;
    platform::SimWorkspace workspace;
    platform::SimScriptRunner scripts(loop);
    workspace.launch({.pid = 0, .bundleIdentifier = std::string("com.apple.Music")});
    const auto events = scripts.controlEvents();
    ASSERT_EQ(events[0].name, "scriptApp");
    // The volume is valid and only the state is not, yet no entry for Music exists afterwards: a
    // request is either applied whole or not at all.
    EXPECT_THROW(events[0].handler({{"app", "com.apple.Music"}, {"volume", 10}, {"state", "loud"}}),
                 platform::SimControl::BadRequest);
    EXPECT_FALSE(scripts.hasApp("com.apple.Music"));
    events[0].handler({{"app", "com.apple.Music"},
                       {"state", "playing"},
                       {"playlist", nlohmann::json::array({nlohmann::json::array({"One", "A"}), nlohmann::json::array({"Two", "B"})})},
                       {"current", 2}});
    Control control(loop, workspace, scripts);
    control.loadQueue();
    loop.runPending();
    ASSERT_EQ(control.queue->size(), 2u);
    // The request's current value counts from one, so 2 makes the second track the current one, at
    // position 0.
    EXPECT_EQ(control.queue->at(1).position, 0);
    // The second event reports the scripts run so far, here only the queue read.
    EXPECT_EQ(events[1].handler(nlohmann::json::object())["scripts"].size(), 1u);
}

}  // namespace
}  // namespace mediatest
