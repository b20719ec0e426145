// The desktop's media framework end to end: the real helper in the system
// perl, loaded from the desktop's framework folder, reading real mpv players
// (with the MPRIS plugin) on a private session bus, and steering them.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HelperProcess.h"
#include "support/services/HostileMpris.h"
#include "support/services/MprisPlayer.h"
#include "support/services/PrivateBus.h"

namespace nowplayingtest {
namespace {

namespace fs = std::filesystem;
using mpristest::MpvPlayer;
using mpristest::Song;

std::string base64Decode(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int value = 0;
    int bits = -8;
    for (char c : text) {
        const size_t digit = alphabet.find(c);
        if (digit == std::string::npos) break;
        value = (value << 6) + static_cast<int>(digit);
        bits += 6;
        if (bits >= 0) {
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

class MprisFramework : public testing::Test {
protected:
    void SetUp() override {
        if (auto missing = mpristest::missingTools(); !missing.empty()) GTEST_SKIP() << missing;
        bus_ = std::make_unique<testsupport::PrivateBus>();
        if (!bus_->ok()) GTEST_SKIP() << bus_->problem();
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address().c_str(), 1);
        std::string pattern = (fs::temp_directory_path() / "mpris-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override {
        players_.clear();
        helper_.reset();
        bus_.reset();
        if (!folder_.empty()) fs::remove_all(folder_);
    }

    fs::path song(const std::string& name, const Song& song, const std::string& subfolder = "a") {
        auto file = mpristest::makeSong(folder_ / subfolder, name, song);
        EXPECT_TRUE(file) << "ffmpeg failed";
        return file.value_or(fs::path());
    }
    MpvPlayer& play(const fs::path& file, const std::string& title, bool paused = false) {
        players_.push_back(std::make_unique<MpvPlayer>(bus_->address(), file, paused));
        EXPECT_TRUE(players_.back()->waitUntilPublished(title)) << "mpv never published " << title;
        return *players_.back();
    }
    HelperProcess& helper() {
        if (!helper_)
            helper_ = std::make_unique<HelperProcess>(
                Launch{NOWPLAYING_MPRIS_HELPER_LIBRARY, /*debug=*/true, /*steer=*/false, {}});
        return *helper_;
    }
    // The first line (not a debug line) that satisfies `wanted` within
    // `ticks` of the helper's one-second debug lines; null when none does.
    Json itemWhere(const std::function<bool(const Json&)>& wanted, int ticks = 10) {
        for (;;) {
            Json line = helper().next(/*skipDebug=*/false);
            if (line.is_null()) return nullptr;
            if (line.contains("debug")) {
                if (--ticks <= 0) return nullptr;
                continue;
            }
            if (wanted(line)) return line;
        }
    }
    // The first line (not a debug line) that satisfies `wanted` before
    // `limit` passes, counted from now; lines already waiting are read too.
    Json itemWithin(const std::function<bool(const Json&)>& wanted, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Json line = helper().next(/*skipDebug=*/false);
            if (line.is_null()) return nullptr;
            if (!line.contains("debug") && wanted(line)) return line;
        }
        return nullptr;
    }
    // The helper's list of players, asked for now; null when none comes.
    Json sources() {
        helper().send("sources\n");
        const Json line = itemWhere([](const Json& l) { return l.contains("sources"); });
        return line.is_null() ? line : line["sources"];
    }
    static bool titled(const Json& line, const std::string& title) {
        return line.value("title", "") == title;
    }

    std::unique_ptr<testsupport::PrivateBus> bus_;
    fs::path folder_;
    std::vector<std::unique_ptr<MpvPlayer>> players_;
    std::unique_ptr<HelperProcess> helper_;
};

TEST_F(MprisFramework, PlayingTrackGivesItsItemWithArtworkAndQuittingLeavesNothing) {
    const fs::path file = song("one.mp3", {"Night Drive", "The Testers", "Roads", 120, /*cover=*/true});
    MpvPlayer& mpv = play(file, "Night Drive");
    const Json item = itemWhere([](const Json& l) { return titled(l, "Night Drive") && l.contains("artwork"); });
    ASSERT_FALSE(item.is_null());
    EXPECT_EQ(item["artist"], "The Testers");
    EXPECT_EQ(item["album"], "Roads");
    EXPECT_EQ(item["playing"], true);
    EXPECT_EQ(item["pid"], mpv.pid());
    EXPECT_NEAR(item["duration"].get<double>(), 120, 1);
    EXPECT_NEAR(item["rate"].get<double>(), 1, 1e-9);
    ASSERT_TRUE(item.contains("elapsed") && item.contains("timestamp"));
    EXPECT_LT(item["elapsed"].get<double>(), 10);
    std::ifstream cover(folder_ / "a" / "cover.jpg", std::ios::binary);
    const std::string coverBytes((std::istreambuf_iterator<char>(cover)), {});
    EXPECT_EQ(base64Decode(item["artwork"].get<std::string>()), coverBytes);

    mpv.quit();
    EXPECT_FALSE(itemWhere([](const Json& l) { return l.contains("empty"); }).is_null())
        << "a player that quits leaves nothing";
}

TEST_F(MprisFramework, CommandsAndSeeksReachThePlayerAndTheItemFollows) {
    MpvPlayer& mpv = play(song("one.mp3", {}), "Test Song");
    ASSERT_FALSE(itemWhere([](const Json& l) { return l.value("playing", false); }).is_null());

    helper().send("pause\n");
    EXPECT_FALSE(itemWhere([](const Json& l) { return l.contains("playing") && !l["playing"]; }).is_null());
    EXPECT_EQ(mpv.status(), "Paused");

    helper().send("toggle\n");
    EXPECT_FALSE(itemWhere([](const Json& l) { return l.value("playing", false); }).is_null());
    EXPECT_EQ(mpv.status(), "Playing");

    helper().send("seek 60.0\n");
    const Json seeked = itemWhere([](const Json& l) { return l.value("elapsed", 0.0) >= 59; });
    ASSERT_FALSE(seeked.is_null());
    EXPECT_LT(seeked["elapsed"].get<double>(), 63);
    EXPECT_TRUE(mpristest::waitFor([&] { return std::abs(mpv.position() - 60) < 3; }))
        << "mpv is at " << mpv.position();

    // A seek from elsewhere comes back through the player's Seeked signal.
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-p", "mpv", "position", "20"}));
    const Json moved = itemWhere([](const Json& l) {
        const double at = l.value("elapsed", -1.0);
        return at >= 19 && at < 23;
    });
    EXPECT_FALSE(moved.is_null());

    helper().send("play\n");
    helper().send("pause\n");
    EXPECT_TRUE(mpristest::waitFor([&] { return mpv.status() == "Paused"; }));
}

// Where an item line puts the player now: its elapsed time moved on by its
// rate since its time stamp.
double positionNow(const Json& line) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return line.value("elapsed", 0.0) + line.value("rate", 0.0) * (now - line.value("timestamp", now));
}

TEST_F(MprisFramework, TheItemFollowsTheTrackThePlayerMovesToWhicheverWay) {
    const std::vector<fs::path> playlist = {song("1.mp3", {"Short Opening", "A", "L", 3}),
                                            song("2.mp3", {"Long Middle", "A", "L", 40}),
                                            song("3.mp3", {"Long Last", "A", "L", 50})};
    players_.push_back(std::make_unique<MpvPlayer>(bus_->address(), playlist));
    MpvPlayer& mpv = *players_.back();
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "Short Opening"); }).is_null());

    // The player's own move to the next track: the last line's position,
    // moved on to now, is where the player is.
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "Long Middle"); }).is_null());
    Json last;
    for (const Json& line : helper().linesDuringTicks(2))
        if (titled(line, "Long Middle")) last = line;
    if (last.is_null()) {
        helper().send("play\n");  // asks for the item once more
        last = itemWhere([](const Json& l) { return titled(l, "Long Middle"); });
    }
    ASSERT_FALSE(last.is_null());
    const double shown = positionNow(last);
    const double actual = mpv.position();
    EXPECT_NEAR(shown, actual, 1.0) << last.dump();
    RecordProperty("elapsedErrorMs", static_cast<int>(std::lround(std::abs(shown - actual) * 1000)));
    EXPECT_NEAR(last.value("duration", 0.0), 40, 1) << last.dump();

    // Next while paused, away from the start: the new track from its start.
    helper().send("pause\n");
    ASSERT_TRUE(mpristest::waitFor([&] { return mpv.status() == "Paused"; }));
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-p", "mpv", "position", "20"}));
    ASSERT_FALSE(itemWhere([](const Json& l) { return l.value("elapsed", 0.0) >= 19; }).is_null());
    helper().send("next\n");
    const Json next = itemWhere([](const Json& l) { return titled(l, "Long Last"); });
    ASSERT_FALSE(next.is_null());
    Json settled = next;
    for (const Json& line : helper().linesDuringTicks(2))
        if (titled(line, "Long Last")) settled = line;
    EXPECT_NEAR(positionNow(settled), mpv.position(), 1.0) << settled.dump();
    EXPECT_NEAR(settled.value("duration", 0.0), 50, 1) << settled.dump();
}

TEST_F(MprisFramework, ThePlayingPlayerWinsThenTheOneLastTouched) {
    MpvPlayer& first = play(song("first.mp3", {"First", "A", "X", 120}, "a"), "First");
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "First"); }).is_null());
    // A second player, paused: the playing one stays.
    players_.push_back(std::make_unique<MpvPlayer>(bus_->address(),
                                                   song("second.mp3", {"Second", "B", "Y", 120}, "b"),
                                                   /*paused=*/true));
    MpvPlayer& second = *players_.back();
    ASSERT_TRUE(mpristest::waitFor([&] {
        auto list = mpristest::playerctl(bus_->address(), {"-l"});
        return list && list->find('\n') != std::string::npos;
    }));
    Json sources;
    Json answer;
    for (int attempt = 0; attempt < 10 && sources.is_null(); ++attempt) {
        helper().send("sources\n");
        answer = itemWhere([](const Json& l) { return l.contains("sources"); });
        if (!answer.is_null() && answer["sources"].size() == 2) sources = answer;
        else helper().linesDuringTicks(1);
    }
    ASSERT_FALSE(sources.is_null()) << "both players are listed: " << answer.dump();

    // The first pauses and the second starts: the second is shown.
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-a", "pause"}));
    ASSERT_TRUE(mpristest::waitFor([&] { return first.status() == "Paused"; }));
    const std::string secondName = "mpv.instance" + std::to_string(second.pid());
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-p", secondName, "play"}));
    EXPECT_FALSE(itemWhere([](const Json& l) { return titled(l, "Second") && l.value("playing", false); }).is_null());

    // Both paused: the one touched last (the second) stays; then the first
    // is touched (seeked) and is shown.
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-p", secondName, "pause"}));
    EXPECT_FALSE(itemWhere([](const Json& l) { return titled(l, "Second") && !l.value("playing", true); }).is_null());
    ASSERT_TRUE(mpristest::playerctl(bus_->address(), {"-p", "mpv", "position", "30"}));
    EXPECT_FALSE(itemWhere([](const Json& l) { return titled(l, "First"); }).is_null());
}

TEST_F(MprisFramework, OneTrackPublishedTwiceIsListedOnce) {
    const fs::path file = song("same.mp3", {"Twice", "Echo", "Tab", 120});
    play(file, "Twice");
    players_.push_back(std::make_unique<MpvPlayer>(bus_->address(), file));
    ASSERT_TRUE(mpristest::waitFor([&] {
        auto list = mpristest::playerctl(bus_->address(), {"-l"});
        return list && list->find('\n') != std::string::npos;
    }));
    // Let the helper see both players, then ask.
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "Twice"); }).is_null());
    helper().linesDuringTicks(2);
    helper().send("sources\n");
    const Json sources = itemWhere([](const Json& l) { return l.contains("sources"); });
    ASSERT_FALSE(sources.is_null());
    EXPECT_EQ(sources["sources"].size(), 1u) << sources.dump();
    // Both playing would otherwise be told as one player starting while
    // another kept playing.
    for (const Json& line : helper().linesDuringTicks(3)) EXPECT_FALSE(line.contains("others")) << line.dump();
}

TEST_F(MprisFramework, APlayerThatNeverAnswersHoldsNothing) {
    // Owns a player name and never reads its messages.
    const std::string script =
        "import dbus, time\n"
        "bus = dbus.SessionBus()\n"
        "bus.request_name('org.mpris.MediaPlayer2.stuck')\n"
        "print('ready', flush=True)\n"
        "time.sleep(120)\n";
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const pid_t stuck = ::fork();
    if (stuck == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::execl("/usr/bin/python3", "python3", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(mpristest::waitFor([&] {
        auto list = mpristest::runTool({"/usr/bin/gdbus", "call", "--session", "-d", "org.freedesktop.DBus",
                                        "-o", "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.NameHasOwner",
                                        "org.mpris.MediaPlayer2.stuck"},
                                       {{"DBUS_SESSION_BUS_ADDRESS", bus_->address()}});
        return list && list->find("true") != std::string::npos;
    }));
    helper();
    MpvPlayer& mpv = play(song("one.mp3", {}), "Test Song");
    // Ten one-second ticks: generous, for a loaded machine.
    EXPECT_FALSE(itemWhere([](const Json& l) { return titled(l, "Test Song"); }, 10).is_null());
    helper().send("pause\n");
    EXPECT_TRUE(mpristest::waitFor([&] { return mpv.status() == "Paused"; }));
    ::kill(stuck, SIGKILL);
    ::waitpid(stuck, nullptr, 0);
}

TEST_F(MprisFramework, NamesThatNeverAnswerOrHaveNoTrackTakeNoPlaceFromARealPlayer) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    // More squatters than there are places to list players in.
    mpristest::HostilePeer silent(bus_->address(), "silent", 70);
    ASSERT_TRUE(silent.ready());
    mpristest::HostilePeer trackless(bus_->address(), "trackless", 40);
    ASSERT_TRUE(trackless.ready());
    helper().linesDuringTicks(1);

    MpvPlayer& mpv = play(song("one.mp3", {"Real Track", "Real", "Album", 120}), "Real Track");
    const Json item = itemWithin([](const Json& l) { return titled(l, "Real Track"); }, std::chrono::seconds(3));
    ASSERT_FALSE(item.is_null()) << "the real player is shown";
    EXPECT_EQ(item["pid"], mpv.pid());
    const Json listed = sources();
    ASSERT_TRUE(listed.is_array());
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["title"], "Real Track");
}

// Players that come and leave the bus quickly, some before they could be
// asked anything, while mpv plays: once they are gone the item is mpv's and
// the list holds mpv alone.
TEST_F(MprisFramework, PlayersThatComeAndGoLeaveTheLiveOneShownAndListed) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    MpvPlayer& mpv = play(song("one.mp3", {"Real Track", "Real", "Album", 120}), "Real Track");
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "Real Track"); }).is_null());
    mpristest::HostilePeer churn(bus_->address(), "churn", 20);
    ASSERT_TRUE(churn.ready());
    const auto done = churn.line();
    ASSERT_EQ(done, std::optional<std::string>("done"));
    // The last item line of all the helper wrote, once they are gone: the
    // churn's 4 s of one-second ticks wait unread, and some more follow.
    Json last;
    for (const Json& line : helper().linesDuringTicks(10))
        if (line.contains("title")) last = line;
    ASSERT_FALSE(last.is_null());
    EXPECT_EQ(last["title"], "Real Track") << last.dump();
    EXPECT_EQ(last["pid"], mpv.pid());
    const Json listed = sources();
    ASSERT_TRUE(listed.is_array());
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["title"], "Real Track");
    EXPECT_EQ(listed[0]["playing"], true);
}

TEST_F(MprisFramework, AfterASignalFloodTheCurrentTrackShowsAtOnce) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    mpristest::HostilePeer flood(bus_->address(), "flood", 4);
    ASSERT_TRUE(flood.ready());
    ASSERT_FALSE(itemWhere([](const Json& l) { return titled(l, "Before the flood"); }).is_null());
    const long before = helper().residentKilobytes();
    flood.tell("go");
    const auto done = flood.line();
    ASSERT_TRUE(done && done->starts_with("done")) << done.value_or("(nothing)");
    const Json after =
        itemWithin([](const Json& l) { return titled(l, "After the flood"); }, std::chrono::seconds(2));
    ASSERT_FALSE(after.is_null()) << "the track after the flood is shown at once, " << *done;
    // Nothing of the flood stays queued.
    if (before > 0) {
        EXPECT_LT(helper().residentKilobytes() - before, 20 * 1024);
    }
}

// A 6 MB answer of 100,000-element arrays once cost the helper some
// hundred megabytes it kept: it is cut before it is parsed now, and the
// track beside the junk still shows.
TEST_F(MprisFramework, AHugeAnswerShowsItsTrackAndLeavesNoMemoryBehind) {
    if (!mpristest::HostilePeer::available()) GTEST_SKIP() << "no /usr/bin/python3";
    helper().linesDuringTicks(1);
    const long before = helper().residentKilobytes();
    mpristest::HostilePeer huge(bus_->address(), "huge", 100000);
    ASSERT_TRUE(huge.ready());
    const Json item = itemWhere([](const Json& l) { return titled(l, "Real track"); });
    ASSERT_FALSE(item.is_null()) << "the huge player's track is shown";
    EXPECT_EQ(item["artist"], "Huge");
    // Asked again (as a track change asks), the answer costs nothing more.
    helper().send("sources\n");
    ASSERT_FALSE(itemWhere([](const Json& l) { return l.contains("sources"); }).is_null());
    if (before > 0) {
        EXPECT_LT(helper().residentKilobytes() - before, 50 * 1024);
    }
}

}  // namespace
}  // namespace nowplayingtest
