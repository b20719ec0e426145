// Media on the island: the now-playing card coming, going and showing
// briefly, other players paused, and the card rebuilt when its height must
// change.
#include "IslandControllerFixture.h"
#include "agents/AgentConnection.h"
#include "agents/AgentMonitor.h"
#include "agents/ClawdAnimation.h"
#include "media/LyricsStore.h"
#include "media/MediaAppControl.h"
#include "media/NowPlayingIsland.h"
#include "media/NowPlayingMonitor.h"
#include "support/services/LoopbackHttpServer.h"

#include <nlohmann/json.hpp>

namespace islandtest {
namespace {

using Media = media::NowPlayingMonitor::Media;

// Unlike the hub's fixture this one does not build the controller. Each test calls make() itself,
// so settings and fakes can be prepared first.
class IslandMediaTest : public IslandControllerTest {
protected:
    // A track with fixed values that tests may change on the returned copy, for instance its
    // elapsed time, genre or source app.
    static Media track(const std::string& title, bool playing) {
        Media m;
        m.title = title;
        m.artist = "Ayşe Kaya";
        m.duration = 200;
        m.elapsed = 0;
        m.isPlaying = playing;
        m.controllable = true;
        m.app = media::NowPlayingMonitor::SourceApp{"com.apple.Music", "Music", std::nullopt};
        return m;
    }
    // Puts the track into the monitor as if a player had reported it, then gives the controller 10
    // ms to react.
    void play(const std::string& title, bool playing = true) {
        controller->nowPlaying().override(track(title, playing), std::nullopt, {});
        advance(0.01);
    }
    // The pointer leads into the model's own list and may dangle once the list changes, so call
    // this again after each step instead of keeping the result. Null means there is no card.
    const island::IslandActivity* card() {
        for (const auto& a : *model().ongoing)
            if (a.id == "now-playing") return &a;
        return nullptr;
    }
    // Being quiet is an entry in a set of ids, kept apart from the list that card() searches.
    bool quiet() { return model().quiet->count("now-playing") > 0; }
};

TEST_F(IslandMediaTest, APlayingTrackStartsTheCardAndAPauseRemovesItAfterAMinute) {
    make();
    play("Gesi Bağları", false);
    EXPECT_FALSE(card()) << "a paused player never starts the card";
    play("Gesi Bağları");
    ASSERT_TRUE(card());
    EXPECT_EQ(model().primary()->id, "now-playing");

    play("Gesi Bağları", false);
    // The pause lasts 59 s and the resumed track plays for 5 more, so the check falls 64 s after
    // the pause. A removal that resuming had not cancelled would have taken the card by then.
    advance(59);
    play("Gesi Bağları");
    advance(5);
    EXPECT_TRUE(card()) << "resumed within the minute";

    play("Gesi Bağları", false);
    advance(60.1);
    EXPECT_FALSE(card());

    play("Kara Toprak");
    ASSERT_TRUE(card());
    // No time is advanced after this, so the removal cannot be waiting for the minute a pause
    // gets.
    setStyle([](app::StatusStyle& s) { s.islandNowPlaying = false; });
    EXPECT_FALSE(card()) << "switching the card off removes it at once";
}

TEST_F(IslandMediaTest, WithTheBriefSettingATrackChangeShowsTheCardForFourSeconds) {
    setStyle([](app::StatusStyle& s) { s.nowPlayingBrief = true; });
    make();
    play("Gesi Bağları");
    ASSERT_TRUE(card());
    EXPECT_FALSE(quiet());
    // Just past the four seconds. The card turns quiet although the track is still playing.
    advance(4.1);
    EXPECT_TRUE(quiet());
    // Only the elapsed time moved: nothing to show.
    auto same = track("Gesi Bağları", true);
    same.elapsed = 30;
    controller->nowPlaying().override(same, std::nullopt, {});
    advance(0.01);
    EXPECT_TRUE(quiet());
    play("Kara Toprak");
    EXPECT_FALSE(quiet());
}

TEST_F(IslandMediaTest, PlayersThatKeepPlayingArePausedOnlyWhenRunningAndAllowed) {
    make();
    workspace.launch({.pid = 0,
                      .bundleIdentifier = std::string("com.spotify.client"),
                      .localizedName = std::string("Spotify")});
    // Drops whatever scripts ran while the controller was built and the app launched, so the count
    // below covers this one event.
    scripts.clearScripts();
    // Two players are named but just one was launched. A script for the other would address an app
    // that is not running.
    controller->nowPlaying().othersStillPlaying.send({"com.spotify.client", "com.apple.TV"});
    advance(0.1);
    ASSERT_EQ(scripts.scripts().size(), 1u) << "the TV app is not running";
    EXPECT_NE(scripts.scripts()[0].find("com.spotify.client"), std::string::npos);

    setStyle([](app::StatusStyle& s) { s.pauseOtherPlayers = false; });
    // Cleared again, or the script from the first half would still be in the list.
    scripts.clearScripts();
    controller->nowPlaying().othersStillPlaying.send({"com.spotify.client"});
    advance(0.1);
    EXPECT_TRUE(scripts.scripts().empty());
}

TEST_F(IslandMediaTest, TheCardIsRebuiltWhenItsHeightMustChange) {
    make();
    play("Gesi Bağları");
    ASSERT_TRUE(card());
    // 92 is the height before either panel is chosen. It is the base for the two changes below.
    EXPECT_EQ(card()->expandedHeight, 92);
    controller->nowPlayingPanel().panel = media::NowPlayingPanelState::Panel::queue;
    advance(0.01);
    // The queue panel is open but has no items yet, which makes the card lower than before: 58
    // instead of 92.
    EXPECT_EQ(card()->expandedHeight, 58);
    // Filling the queue changes neither the track nor the panel, yet it must rebuild the card:
    // seven items take it from 58 to 186.
    controller->mediaControl().queue = std::vector<media::MediaAppControl::QueueItem>(
        7, media::MediaAppControl::QueueItem{1, "Şarkı", "Sanatçı", 0});
    advance(0.01);
    EXPECT_EQ(card()->expandedHeight, 186);
}

TEST_F(IslandMediaTest, TheFigureDancesOnlyWhileMusicPlays) {
    make();
    // This value is static and outlives a controller, so it is cleared to keep an earlier test
    // from satisfying the check below.
    agents::ClawdAnimation::music.reset();
    auto song = track("Gesi Bağları", true);
    song.genre = "Rock";
    controller->nowPlaying().override(song, std::nullopt, {});
    advance(0.01);
    ASSERT_TRUE(agents::ClawdAnimation::music.has_value());
    // The expected groove comes from the same function, so the test checks that the track's genre,
    // title, album and app are passed on, not which groove they lead to.
    EXPECT_EQ(agents::ClawdAnimation::music->groove,
              agents::ClawdAnimation::groove("Rock", song.title, song.album, song.app->bundleID));
    song.isPlaying = false;
    controller->nowPlaying().override(song, std::nullopt, {});
    advance(0.01);
    EXPECT_FALSE(agents::ClawdAnimation::music.has_value());
}

// The lyrics and the genre of a playing track are asked with the user's
// region and this build's version, not the look-ups' defaults.
TEST_F(IslandMediaTest, WebLookUpsCarryTheLocaleRegionAndTheAppVersion) {
    using Server = testsupport::LoopbackHttpServer;
    // Only the genre search gets a real answer. The lyrics request gets a 404, which is enough
    // because the test looks at what was sent and not at what came back.
    Server server{[](const Server::Request& r) {
        if (r.path() == "/search")
            return Server::Answer{
                .body = R"({"results":[{"artistName":"Ayşe Kaya","primaryGenreName":"Rock"}]})"};
        return Server::Answer{.status = 404, .body = "{}"};
    }};
    // The first two variables take precedence over LANG by the usual locale rules, so they are
    // removed to let tr_TR decide. Its region part becomes country=TR in the query.
    system.setEnvironment("LC_ALL", std::nullopt);
    system.setEnvironment("LC_MESSAGES", std::nullopt);
    system.setEnvironment("LANG", "tr_TR.UTF-8");
    // The version and both base addresses are set before make(), so the controller's look-ups are
    // built with them and reach the local server.
    bundle.layout().shortVersion = "3.4.1";
    bundle.layout().information["VelkaLyricsAPIBase"] = server.url("/api/");
    bundle.layout().information["VelkaMusicSearchBase"] = server.url("");
    make();
    // A figure on the island makes the genre worth asking.
    struct Quiet : agents::AgentConnection {
        // Replies are discarded, since the test needs the session and not the conversation.
        void reply(std::string) override {}
        void setOnClose(std::function<void()>) override {}
    };
    controller->agents().receive(
        nlohmann::json{{"agent", "claude"},
             {"host", ""},
             {"term", ""},
             {"event", {{"session_id", "s1"}, {"cwd", "/home/ada"}, {"hook_event_name", "SessionStart"}}}}
            .dump(),
        std::make_shared<Quiet>());
    loop.runPending();
    // If the event created no session there would be no figure, and the wait for the genre request
    // would fail for a less obvious reason.
    ASSERT_FALSE(controller->agents().sessions->empty());
    setStyle([](app::StatusStyle& s) { s.islandLyrics = true; });

    auto song = track("Gesi Bağları", true);
    song.app = media::NowPlayingMonitor::SourceApp{"com.spotify.client", "Spotify", std::nullopt};
    controller->nowPlaying().override(song, std::nullopt, {});
    advance(0.01);
    // Gives a copy of the first request on a path, or nothing while none has arrived, so it also
    // serves as the condition of the wait below.
    auto find = [&](const std::string& path) -> std::optional<Server::Request> {
        for (const auto& r : server.requests())
            if (r.path() == path) return r;
        return std::nullopt;
    };
    // The requests travel over a real loopback connection, so the test waits for both to arrive
    // instead of advancing the clock by a fixed time.
    ASSERT_TRUE(loop.runUntil([&] { return find("/search") && find("/api/get"); }));
    const std::string genreQuery = find("/search")->target;
    EXPECT_NE(genreQuery.find("&country=TR"), std::string::npos) << genreQuery;
    // The version in the expected header is the one set on the bundle above. A look-up that kept
    // its default version would send something else.
    EXPECT_EQ(find("/api/get")->headers.at("user-agent"),
              "VelkaNotch/3.4.1 (+" + media::LyricsStore::Config{}.makerURL + ")");
}

}  // namespace
}  // namespace islandtest
