// The session's MPRIS players as the application follows them: a real mpv
// (with the MPRIS plugin) on a private bus answers the media features'
// scripts, posts the music player's notifications and is the music player
// the workspace opens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/desktop/apps/DesktopApplications.h"
#include "platform/desktop/apps/DesktopWorkspace.h"
#include "platform/desktop/media/MprisPlayerNotifications.h"
#include "platform/desktop/media/MprisPlayers.h"
#include "platform/desktop/media/MprisScriptRunner.h"
#include "platform/desktop/media/MprisWorkspace.h"
#include "platform/desktop/session/SystemScriptRunner.h"
#include "rt/QtMainLoop.h"
#include "support/CoreApp.h"
#include "support/services/HostileMpris.h"
#include "support/services/MprisPlayer.h"
#include "support/services/PrivateBus.h"
#include "support/TestEnv.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Kind = MprisScriptRunner::Request::Kind;
using Request = MprisScriptRunner::Request;

// ---- which scripts are the players' -----------------------------------------

struct ScriptCase {
    // An empty `expected` marks a script that is not meant for a player and is left for another
    // runner.
    const char* name;
    std::string script;
    std::optional<Request> expected;
};

class PlayerScripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(PlayerScripts, AreReadAsTheyAsk) {
    EXPECT_EQ(MprisScriptRunner::read(GetParam().script), GetParam().expected);
}

// The loop over windows and tabs that the browser rows share. In the table the requests read from
// such scripts carry `true` as their last field.
const std::string kTabs =
    "\n    repeat with w in windows\n        repeat with t in tabs of w\n            try\n                ";

// Volumes in the players' own scripts run from 0 to 100 and are read as fractions: 30 gives 0.3,
// and 300 is held at 1. A browser script sets the media element's volume, which is a fraction
// already, so 0.25 stays as it is. Tracks count from 1, so track 0 is no request.
INSTANTIATE_TEST_SUITE_P(
    Table, PlayerScripts,
    testing::Values(
        ScriptCase{"Play", "tell application id \"com.apple.Music\" to play", Request{Kind::play, "com.apple.Music"}},
        ScriptCase{"Pause", "tell application id \"com.spotify.client\" to pause",
                   Request{Kind::pause, "com.spotify.client"}},
        ScriptCase{"GetVolume", "tell application id \"com.apple.Music\" to get sound volume",
                   Request{Kind::getVolume, "com.apple.Music"}},
        ScriptCase{"SetVolume", "tell application id \"com.apple.Music\" to set sound volume to 30",
                   Request{Kind::setVolume, "com.apple.Music", 0.3}},
        ScriptCase{"SetVolumeClamped", "tell application id \"com.apple.Music\" to set sound volume to 300",
                   Request{Kind::setVolume, "com.apple.Music", 1}},
        ScriptCase{"PlayTrack", "tell application id \"com.apple.Music\" to play track 4 of current playlist",
                   Request{Kind::playTrack, "com.apple.Music", 4}},
        ScriptCase{"PlayTrackZero", "tell application id \"com.apple.Music\" to play track 0 of current playlist",
                   std::nullopt},
        ScriptCase{"Queue",
                   "tell application id \"com.apple.Music\"\n    if player state is stopped then return \"\"\n",
                   Request{Kind::queue, "com.apple.Music"}},
        ScriptCase{"LibrarySearch",
                   "tell application id \"com.apple.Music\"\n    set matches to (every track of library "
                   "playlist 1 whose name is \"a\" and artist is \"b\")\n",
                   Request{Kind::searchLibrary, "com.apple.Music"}},
        ScriptCase{"BrowserPause",
                   "tell application id \"com.google.Chrome\"" + kTabs +
                       "execute t javascript \"document.querySelectorAll('video,audio').forEach(function(m){if(!m."
                       "paused)m.pause()})\"\n",
                   Request{Kind::pause, "com.google.Chrome", 0, true}},
        ScriptCase{"BrowserResume",
                   "tell application id \"com.brave.Browser\"" + kTabs +
                       "if (execute t javascript \"(function(){...if(m){m.play();return 'ok'}return ''})()\") is "
                       "\"ok\" then return\n",
                   Request{Kind::play, "com.brave.Browser", 0, true}},
        ScriptCase{"BrowserGetVolume",
                   "tell application id \"com.google.Chrome\"" + kTabs +
                       "set r to (execute t javascript \"(function(){var m=...;return m?String(m.volume):''})()\")\n",
                   Request{Kind::getVolume, "com.google.Chrome", 0, true}},
        ScriptCase{"BrowserSetVolume",
                   "tell application id \"com.google.Chrome\"" + kTabs +
                       "set r to (execute t javascript \"document.querySelectorAll('video,audio').forEach("
                       "function(m){if(!m.paused)m.volume=0.25})\")\n",
                   Request{Kind::setVolume, "com.google.Chrome", 0.25, true}},
        ScriptCase{"OtherScript", "tell application \"System Events\" to keystroke \"a\"", std::nullopt},
        ScriptCase{"OtherCommand", "tell application id \"com.apple.Music\" to quit", std::nullopt},
        ScriptCase{"Unterminated", "tell application id \"com.apple.Music", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a real player on a private bus -------------------------------------------

class MprisDesktop : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
        // Each test gets a bus of its own, so players of the desktop or of an earlier test are not
        // seen.
        sessionBus_ = std::make_unique<testsupport::PrivateBus>();
        if (!sessionBus_->ok()) GTEST_SKIP() << sessionBus_->problem();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus_->address().c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", sessionBus_->address().c_str(), 1);
        bus_ = std::make_unique<dbus::Bus>(loop_, dbus::BusKind::session, sessionBus_->address());
        players_ = std::make_unique<MprisPlayers>(*bus_);
    }
    // Taken down against the order of making: first the player process, then the list that uses
    // the bus, then the bus. After a skipped set-up the pointers may be empty, and resetting them
    // does nothing.
    void TearDown() override {
        mpv_.reset();
        players_.reset();
        bus_.reset();
    }

    // Returns only once the song's title and a process id are known, or after ten seconds with a
    // failed check. Callers can then take the first listed player without waiting again. The
    // checks are EXPECT because googletest's ASSERT needs a function that returns nothing.
    mpristest::MpvPlayer& play(const mpristest::Song& song = {}) {
        auto file = mpristest::makeSong(home_.path() / "music", "song.mp3", song);
        EXPECT_TRUE(file);
        mpv_ = std::make_unique<mpristest::MpvPlayer>(sessionBus_->address(), file.value_or(""));
        EXPECT_TRUE(loop_.runUntil([&] {
            const auto listed = players_->forApplication(MprisPlayers::kMusicPlayer);
            return !listed.empty() && listed.front()->track.title == song.title && listed.front()->pid > 0;
        }, std::chrono::seconds(10))) << "mpv is not listed";
        return *mpv_;
    }
    // Runs one script and waits for its answer. The answer has to come through the loop and not
    // from inside `run`, which the check right after the call holds to. On a timeout the caller
    // gets a default ScriptResult.
    ScriptResult run(ScriptRunner& runner, const std::string& script) {
        std::optional<ScriptResult> result;
        runner.run(script, [&](ScriptResult r) { result = std::move(r); });
        EXPECT_FALSE(result) << "answered inside run";
        loop_.runUntil([&] { return result.has_value(); }, std::chrono::seconds(10));
        return result.value_or(ScriptResult{});
    }
    bool waitUntil(const std::function<bool()>& done) {
        return loop_.runUntil(done, std::chrono::seconds(10));
    }

    testsupport::ScopedCoreApp app_;
    testsupport::TempHome home_;
    rt::QtMainLoop loop_;
    std::unique_ptr<testsupport::PrivateBus> sessionBus_;
    // The bus refers to the loop and the player list refers to the bus, hence the order of these
    // members.
    std::unique_ptr<dbus::Bus> bus_;
    std::unique_ptr<MprisPlayers> players_;
    std::unique_ptr<mpristest::MpvPlayer> mpv_;
};

TEST_F(MprisDesktop, APlayerStandsForTheMusicPlayerAndAnswersItsScripts) {
    auto& mpv = play({"Volume Song", "Tester", "Album", 120});
    const MprisPlayers::Player& player = *players_->forApplication(MprisPlayers::kMusicPlayer).front();
    EXPECT_EQ(player.pid, mpv.pid());
    EXPECT_EQ(player.desktopEntry, "mpv");
    EXPECT_EQ(player.track.artist, "Tester");
    // The length is in seconds, and an encoded file need not hit 120 exactly. A missing length
    // counts as 0 and fails the check.
    EXPECT_NEAR(player.track.length.value_or(0), 120, 1);
    // The mapping has to work both ways: mpv is found under the music player's identifier and
    // gives that identifier back. It does not also stand in for Spotify.
    EXPECT_EQ(players_->applicationIdentifier(player), MprisPlayers::kMusicPlayer);
    EXPECT_TRUE(players_->forApplication(MprisPlayers::kSpotify).empty());

    // The tool's path does not exist, so a script handed on to the system runner can be told by
    // its failure to launch.
    SystemScriptRunner system(loop_, (home_.path() / "no-such-tool").string());
    MprisScriptRunner runner(loop_, *players_, system);
    const std::string tell = "tell application id \"com.apple.Music\"";

    ScriptResult result = run(runner, tell + " to set sound volume to 30");
    EXPECT_EQ(result.status, 0) << result.err;
    // playerctl asks mpv itself, which shows that the volume really changed and not only the
    // listed value. The tolerance covers rounding on the way.
    EXPECT_TRUE(waitUntil([&] {
        auto volume = mpristest::playerctl(sessionBus_->address(), {"-p", "mpv", "volume"});
        return volume && std::abs(std::atof(volume->c_str()) - 0.3) < 0.02;
    }));
    // The list hears of the new volume only through the bus. Asking for the volume before that
    // could still give the old value.
    EXPECT_TRUE(waitUntil([&] {
        auto v = players_->forApplication(MprisPlayers::kMusicPlayer);
        return !v.empty() && v.front()->volume && std::abs(*v.front()->volume - 0.3) < 0.02;
    }));
    result = run(runner, tell + " to get sound volume");
    // The fraction 0.3 goes back to the scripts' scale of 0 to 100, with the newline a script's
    // output ends in.
    EXPECT_EQ(result.out, "30\n");

    EXPECT_EQ(run(runner, tell + " to pause").status, 0);
    EXPECT_TRUE(waitUntil([&] { return mpv.status() == "Paused"; }));
    EXPECT_EQ(run(runner, tell + " to play").status, 0);
    EXPECT_TRUE(waitUntil([&] { return mpv.status() == "Playing"; }));

    // mpv keeps no track list: the queue is unavailable, as a script the
    // player refuses.
    result = run(runner, tell + "\n    if player state is stopped then return \"\"\n    set out to \"\"\n");
    // `launched` keeps two failures apart: true with a non-zero status is a player's refusal,
    // false means that the script could not be started at all.
    EXPECT_TRUE(result.launched);
    EXPECT_NE(result.status, 0);
    // No Spotify runs; other scripts are the system tool's.
    EXPECT_NE(run(runner, "tell application id \"com.spotify.client\" to pause").status, 0);
    result = run(runner, "tell application \"Finder\" to activate");
    EXPECT_FALSE(result.launched) << "the system runner's failure";
}

TEST_F(MprisDesktop, TheMusicPlayersNotificationsFollowItsStateAndTrack) {
    std::vector<std::pair<std::string, nlohmann::json>> posted;
    // Made before the player starts, so the first notifications are recorded too.
    MprisPlayerNotifications notifications(*players_, [&](std::string name, std::optional<std::string> object) {
        // Parsing is told not to throw: malformed text becomes a discarded value, and a missing
        // object is parsed as null. `last` below reads both as an empty object.
        posted.emplace_back(name, nlohmann::json::parse(object.value_or("null"), nullptr, false));
    });
    auto& mpv = play({"Told Song", "Teller", "Tales", 120});
    // A notification without an object (the player between tracks) reads
    // as one that tells nothing.
    auto last = [&] {
        return posted.empty() || !posted.back().second.is_object() ? nlohmann::json::object()
                                                                    : posted.back().second;
    };
    // mpv names the track after its file until it has read the tags.
    ASSERT_TRUE(waitUntil([&] {
        // Waits for the position as well as the state and the title, so the checks that follow
        // read fields of one complete notification.
        return last().value("Player State", "") == "Playing" && last().value("Name", "") == "Told Song" &&
               last().contains("Playback Position");
    })) << last().dump();
    EXPECT_EQ(posted.back().first, "com.apple.Music.playerInfo");
    EXPECT_EQ(last()["Name"], "Told Song");
    EXPECT_EQ(last()["Artist"], "Teller");
    EXPECT_EQ(last()["Album"], "Tales");
    // The total time is in milliseconds: 120 s gives 120000, with a second's tolerance for the
    // encoded length.
    EXPECT_NEAR(last()["Total Time"].get<double>(), 120000, 1000);
    EXPECT_TRUE(last()["Playback Position"].is_number());

    ASSERT_TRUE(mpristest::playerctl(sessionBus_->address(), {"-p", "mpv", "pause"}));
    EXPECT_TRUE(waitUntil([&] { return last().value("Player State", "") == "Paused"; }));
    const size_t told = posted.size();
    // A seek changes nothing a notification tells.
    ASSERT_TRUE(mpristest::playerctl(sessionBus_->address(), {"-p", "mpv", "position", "30"}));
    // A notification that must not come gives nothing to wait for, so the loop runs for half a
    // second before the count is compared.
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(posted.size(), told);

    mpv.quit();
    // A player that leaves the bus has to be told as stopped, or the features that listen would go
    // on showing its last song.
    EXPECT_TRUE(waitUntil([&] { return last().value("Player State", "") == "Stopped"; }));
    for (const auto& [name, info] : posted) EXPECT_EQ(name, "com.apple.Music.playerInfo");
}

TEST_F(MprisDesktop, SquattedNamesTakeNoPlaceFromARealPlayer) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    // `ready()` is checked for each peer before the next step, so both are in place by the time
    // mpv starts.
    mpristest::HostilePeer silent(sessionBus_->address(), "silent", 70);
    ASSERT_TRUE(silent.ready());
    mpristest::HostilePeer trackless(sessionBus_->address(), "trackless", 40);
    ASSERT_TRUE(trackless.ready());
    // mpv comes after them all and is listed, within the list's bound.
    auto& mpv = play({"Real Song", "Real", "Album", 120});
    const auto listed = players_->players();
    EXPECT_LE(listed.size(), MprisPlayers::kMaxPlayers);
    // Compared by process id, which belongs to the very mpv this test started.
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const MprisPlayers::Player* p) { return p->pid == mpv.pid(); }));
}

TEST_F(MprisDesktop, AfterASignalFloodThePlayersTrackIsTheCurrentOne) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    mpristest::HostilePeer flood(sessionBus_->address(), "flood", 3);
    ASSERT_TRUE(flood.ready());
    auto titled = [&](const std::string& title) {
        const auto listed = players_->players();
        return std::any_of(listed.begin(), listed.end(),
                           [&](const MprisPlayers::Player* p) { return p->track.title == title; });
    };
    // The track from before the flood has to be listed first, so that a later match shows that an
    // update was applied.
    ASSERT_TRUE(waitUntil([&] { return titled("Before the flood"); }));
    int changes = 0;
    // Counting starts only now, which leaves out the changes that came with the peer's arrival.
    auto counted = players_->changed().sink([&](rt::Unit) { ++changes; });
    flood.tell("go");
    // The loop keeps running while the flood comes.
    std::optional<std::string> done;
    // Set after `done` has been written, so a loop that sees it true knows the line is there. The
    // main thread reads `done` only after joining the reader.
    std::atomic<bool> finished{false};
    // Reading the peer's line blocks, and the loop has to go on handling signals meanwhile, so the
    // read gets a thread of its own.
    std::thread reader([&] {
        done = flood.line();
        finished = true;
    });
    loop_.runUntil([&] { return finished.load(); }, std::chrono::seconds(60));
    reader.join();
    ASSERT_TRUE(done && done->starts_with("done")) << done.value_or("(nothing)");
    // The bus layer hands every signal to the loop; on a loaded machine
    // draining them takes a moment beyond the frame that applies the last.
    EXPECT_TRUE(loop_.runUntil([&] { return titled("After the flood"); }, std::chrono::seconds(5)));
    // Tens of thousands of signals, told as at most one change a frame.
    EXPECT_LT(changes, 400) << *done;
}

// The second number in statm is the resident size in pages, so the first has to be read only to
// get past it. With pages of 4096 bytes, 25600 pages give 100. If the file cannot be read the
// result is 0.
long residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// A 6 MB answer of 100,000-element arrays cost some hundred megabytes of
// parsing, kept for good; on the players' own connection it is cut first,
// and the track beside the junk still shows.
TEST_F(MprisDesktop, AHugeAnswerIsCutBeforeItIsParsedAndItsTrackShows) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    std::vector<std::string> logged;
    // The fixture's list is dropped so that the players are followed only over the bus made here,
    // which has size caps and a log.
    players_.reset();
    auto capped = std::make_unique<dbus::Bus>(loop_, dbus::BusKind::session, sessionBus_->address(), dbus::Caps{},
                                              [&](std::string line) { logged.push_back(std::move(line)); });
    players_ = std::make_unique<MprisPlayers>(*capped);
    ASSERT_TRUE(waitUntil([&] { return capped->connected().value(); }));
    // Measured once the connection stands and before the peer starts, so the difference covers the
    // handling of the huge answer and not the set-up.
    const long before = residentMegabytes();
    mpristest::HostilePeer huge(sessionBus_->address(), "huge", 100000);
    ASSERT_TRUE(huge.ready());
    const MprisPlayers::Player* shown = nullptr;
    // Asks for exactly one listed player. `shown` points at an object of the list and is read
    // below without running the loop again, which could change the list.
    ASSERT_TRUE(waitUntil([&] {
        const auto listed = players_->players();
        shown = listed.size() == 1 && listed.front()->track.title == "Real track" ? listed.front() : nullptr;
        return shown != nullptr;
    }));
    EXPECT_EQ(shown->track.artist, "Huge");
    EXPECT_NEAR(shown->track.length.value_or(0), 200, 1e-6);
    EXPECT_TRUE(shown->playing());
    // The parsed arrays alone would go well past 50 MB, so staying below it shows that they were
    // cut before parsing.
    EXPECT_LT(residentMegabytes() - before, 50);
    ASSERT_FALSE(logged.empty()) << "the cut is told";
    // Only one word of the log line is checked, Turkish for "was cut", which leaves the rest of
    // its wording free.
    EXPECT_NE(logged.front().find("kesildi"), std::string::npos) << logged.front();
    // `capped` is local and is destroyed when the test body ends, before TearDown runs. The list
    // uses it and so has to go first.
    players_.reset();
}

TEST_F(MprisDesktop, TheWorkspaceListsAndOpensTheMusicPlayer) {
    // With no player, the desktop's default application for audio files.
    const fs::path applications = home_.path() / ".local/share/applications";
    fs::create_directories(applications);
    const fs::path marker = home_.path() / "started";
    // The entry's command only creates the marker file, so the file's existence shows whether the
    // entry was launched.
    std::ofstream(applications / "test-player.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Player\nExec=/usr/bin/touch " << marker.string()
        << "\nMimeType=audio/mpeg;\n";
    fs::create_directories(home_.path() / ".config");
    // The FIFO entry is named first, so the lookup has to pass over it and take the second one.
    std::ofstream(home_.path() / ".config" / "mimeapps.list")
        << "[Default Applications]\naudio/mpeg=fifo.desktop;test-player.desktop\n";
    // A FIFO among the entries: whatever reads the folder must not block.
    ASSERT_EQ(::mkfifo((applications / "fifo.desktop").c_str(), 0600), 0);
    auto options = DesktopApplications::fromEnvironment();
    // Limits the catalogue to the temporary home, so the applications installed on the machine
    // cannot change the answer.
    options.dataFolders = {home_.path() / ".local/share"};
    options.settle = std::chrono::milliseconds(0);
    DesktopApplications catalogue(loop_, options);
    catalogue.load();
    DesktopWorkspace desktop(loop_, home_.path() / "Trash");
    // The workspace opens entries by way of the catalogue, so it is given the catalogue before
    // anything is asked of it.
    desktop.setDesktop(nullptr, &catalogue);
    MprisWorkspace workspace(loop_, desktop, *players_);
    // The catalogue and the default application both become known through the loop, and the checks
    // below need the two of them.
    ASSERT_TRUE(waitUntil([&] {
        return catalogue.loaded() && workspace.defaultAudioApplication().has_value();
    }));
    EXPECT_TRUE(workspace.runningApplications(MprisPlayers::kMusicPlayer).empty());
    const auto entry = workspace.urlForApplication(MprisPlayers::kMusicPlayer);
    // Without a running player the music player's identifier leads to the default application's
    // entry, and nothing counts as running.
    ASSERT_EQ(entry, applications / "test-player.desktop");
    EXPECT_TRUE(workspace.openApplication(*entry));
    EXPECT_TRUE(waitUntil([&] { return fs::exists(marker); })) << "the entry was not launched";
    // An entry file the catalogue does not hold is not started, wherever
    // it lies and whatever it says.
    const fs::path stray = home_.path() / "Downloads/stray.desktop";
    // The stray entry is well formed and lies in an existing folder, so only its absence from the
    // catalogue can be the reason for refusing it.
    const fs::path strayMarker = home_.path() / "stray-started";
    fs::create_directories(stray.parent_path());
    std::ofstream(stray) << "[Desktop Entry]\nType=Application\nName=Stray\nExec=/usr/bin/touch "
                         << strayMarker.string() << "\n";
    EXPECT_FALSE(workspace.openApplication(stray));

    // A player runs: it is the music player's running application.
    auto& mpv = play({"Open Song", "Opener", "", 120});
    const auto running = workspace.runningApplications(MprisPlayers::kMusicPlayer);
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().pid, mpv.pid());
    EXPECT_EQ(running.front().localizedName, "mpv");
    // Looking up by process id gives the music player's identifier too, so both ways of finding
    // the application agree.
    EXPECT_EQ(workspace.runningApplication(mpv.pid())->bundleIdentifier, MprisPlayers::kMusicPlayer);
    const auto opened = workspace.urlForApplication(MprisPlayers::kMusicPlayer);
    ASSERT_TRUE(opened);
    // A running player takes precedence over the default application. Only the file's stem is
    // compared, as the folder depends on where mpv is installed.
    EXPECT_EQ(opened->stem(), "mpv");
    // The earlier launch left the marker behind. With it gone, a new one could only come from a
    // second launch.
    fs::remove(marker);
    // mpv cannot raise itself: opening it starts nothing new.
    EXPECT_TRUE(workspace.openApplication(*opened));
    loop_.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(marker));
    // Checked at the very end, so that a start of the stray entry that was merely late would show
    // as well.
    EXPECT_FALSE(fs::exists(strayMarker));
}

}  // namespace
}  // namespace platform
