// The now-playing helper end to end: the real system perl loads the built
// library with the application's loader script; the test talks to it over
// standard input and output and steers the media-framework stand-in.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HelperProcess.h"

namespace nowplayingtest {
namespace {

// Compared in full with the helper's error line, so a change to the helper's wording must be made
// here too.
const char* const kErrorMessage = "MediaRemote işlevleri bulunamadı";

Launch fullFramework(Json initial = Json::object(), bool debug = true) {
    return Launch{NOWPLAYING_HELPER_LIBRARY, debug, true, std::move(initial)};
}

Json nowPlaying(const Json& shortInfo, bool playing = true, int pid = 4242) {
    return {{"info", shortInfo.is_null() ? Json(nullptr) : info(shortInfo)},
            {"playing", playing},
            {"pid", pid}};
}

Json command(int number) {
    return {{"call", "command"}, {"command", number}};
}
Json seek(double seconds) {
    return {{"call", "seek"}, {"seconds", seconds}};
}

// Sorts a copy by pid, so that comparisons do not depend on the order in which the helper lists
// players. Every element must have a pid.
Json byPid(Json players) {
    std::sort(players.begin(), players.end(),
              [](const Json& a, const Json& b) { return a["pid"] < b["pid"]; });
    return players;
}

// ---- item lines ---------------------------------------------------------------

struct ItemCase {
    const char* name;
    Json info;
    bool playing;
    int pid;
    // The complete line, so a key that should have been left out fails the comparison as well.
    Json expected;
};

// In the first case the artwork bytes "ab" come out as the Base64 text "YWI=" and the date as a
// plain number, 1700000000.25. In the second the array, the infinity, the NaN and the empty
// artwork leave no key behind, while a pid of -1 is passed on as it is.
TEST(NowPlayingHelper, ItemLineReportsInfoPlayingAndPid) {
    const ItemCase cases[] = {
        {"every key",
         {{"title", "Song"},
          {"artist", "Artist"},
          {"album", "Album"},
          {"genre", "Jazz"},
          {"duration", 215.5},
          {"elapsed", 12},
          {"timestamp", {{"date", 1700000000.25}}},
          {"rate", 1},
          {"artwork", {{"data", "ab"}}}},
         true,
         321,
         {{"title", "Song"},
          {"artist", "Artist"},
          {"album", "Album"},
          {"genre", "Jazz"},
          {"duration", 215.5},
          {"elapsed", 12},
          {"timestamp", 1700000000.25},
          {"rate", 1},
          {"playing", true},
          {"pid", 321},
          {"artwork", "YWI="}}},
        // Values of other kinds, and numbers JSON cannot carry, are left out;
        // a paused item still gives a line.
        {"only title, playing and pid",
         {{"title", "Odd"},
          {"genre", Json::array({1})},
          {"album", {{"data", "xy"}}},
          {"duration", {{"number", "inf"}}},
          {"elapsed", {{"number", "nan"}}},
          {"artwork", {{"data", ""}}}},
         false,
         -1,
         {{"title", "Odd"}, {"playing", false}, {"pid", -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new process for each case, because the helper remembers the artwork it sent last and
        // would leave the same bytes out of a later line.
        HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying(c.info, c.playing, c.pid)}}));
        EXPECT_EQ(helper.next(), c.expected);
    }
}

// One helper goes through all the cases. A notification while nothing is loaded is answered with
// the empty line again, even when the line before it was the same.
TEST(NowPlayingHelper, NothingLoadedGivesEmptyLine) {
    HelperProcess helper(fullFramework());
    EXPECT_EQ(helper.next(), (Json{{"empty", true}})) << "first line with nothing loaded";

    const struct {
        const char* name;
        Json info;
    } cases[] = {
        {"no info", nullptr},
        {"no title", {{"artist", "Artist"}}},
        {"empty title", {{"title", ""}}},
        {"title of another kind", {{"title", 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The new state and the notification go in one steering line, so the item line that
        // follows is made from the new state.
        helper.steer({{"nowPlaying", nowPlaying(c.info)}, {"post", {"info"}}});
        EXPECT_EQ(helper.next(), (Json{{"empty", true}}));
    }
}

TEST(NowPlayingHelper, NotificationBurstGivesOneItemLine) {
    HelperProcess helper(fullFramework());
    ASSERT_EQ(helper.next(), (Json{{"empty", true}}));

    // Three different notifications arrive together and must be merged into one line, not one line
    // for each.
    helper.steer({{"nowPlaying", nowPlaying({{"title", "Burst"}})},
                  {"post", {"info", "isPlaying", "application"}}});
    EXPECT_EQ(helper.next()["title"], "Burst");
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{}) << "a second line for one burst";
}

// ---- commands -----------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::string input;
    // The framework calls expected, in order. An empty list means the line must not reach the
    // framework, though it still brings an item line.
    std::vector<Json> calls;
};

// Blanks around the line are trimmed, then it is split at spaces alone. "play\tnow" therefore
// stays one unknown word, and "seek  7" splits into "seek", "" and "7", whose empty second piece
// reads as 0. A seek takes the leading number of its piece: "7abc" gives 7 and "soon" gives 0.
// Without any second piece, seek makes no call.
TEST(NowPlayingHelper, CommandLinesReachTheFrameworkAndCauseAnItemLine) {
    const CommandCase cases[] = {
        {"play", "play\n", {command(0)}},
        {"pause", "pause\n", {command(1)}},
        {"toggle", "toggle\n", {command(2)}},
        {"next", "next\n", {command(4)}},
        {"previous", "previous\n", {command(5)}},
        {"blanks around the word", "  play \t \r\n", {command(0)}},
        {"Unicode blanks around the word", "\u00a0play\u3000\n", {command(0)}},
        {"extra words ignored", "play now please\n", {command(0)}},
        {"capital letters are unknown", "PLAY\n", {}},
        {"unknown word", "rewind\n", {}},
        {"words split only at spaces", "play\tnow\n", {}},
        {"seek without a number", "seek\n", {}},
        {"seek to a decimal", "seek 12.5\n", {seek(12.5)}},
        {"seek as the application writes it", "seek 42.0\n", {seek(42)}},
        {"seek to a word", "seek soon\n", {seek(0)}},
        {"seek reads the leading number", "seek 7abc\n", {seek(7)}},
        {"seek with two spaces reads an empty piece", "seek  7\n", {seek(0)}},
    };
    HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying({{"title", "Song"}})}}));
    ASSERT_EQ(helper.next()["title"], "Song");

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "sources" answers after the command ran, so every call it made has
        // been reported by then; the command's own item line comes ~80 ms on.
        helper.send(c.input + "sources\n");
        int items = 0;
        bool sources = false;
        // Waits for both lines in whichever order they come. Unknown words must give an item line
        // too, or this loop would not finish for them.
        while (items == 0 || !sources) {
            Json line = helper.next();
            // A null line means that nothing more was read, so the loop stops here and the checks
            // below report what is missing.
            if (line.is_null()) break;
            if (line.contains("sources"))
                sources = true;
            else if (line.value("title", "") == "Song")
                ++items;
            else
                ADD_FAILURE() << "unexpected line " << line;
        }
        // Taking the calls also empties the record, so each case sees its own calls and not those
        // of earlier ones.
        EXPECT_EQ(helper.takeCalls(), c.calls);
    }
    // An extra item line from one case can be taken by the wait of the next, which then leaves a
    // line over for this check to find.
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{}) << "a command gave two lines";
}

TEST(NowPlayingHelper, CommandsDoNotPileUpWhileTheApplicationStopsReading) {
    // The first item line is far larger than the output pipe, and the test
    // never reads it: the helper's work stays blocked in that write.
    const std::string artwork(1 << 20, 'A');
    // Nothing is read from this helper until the end of the test: a call to next() before then
    // would free the blocked write and undo the setup.
    HelperProcess helper(fullFramework(
        {{"nowPlaying", nowPlaying({{"title", "Big"}, {"artwork", {{"data", artwork}}}})}}, false));
    const long before = helper.residentKilobytes();
    std::string commands;
    // A million lines of two bytes, all unknown words, since these also ask for an item line.
    for (int i = 0; i < 1'000'000; ++i) commands += "x\n";
    helper.send(commands);
    const long after = helper.residentKilobytes();
    // Without a real first reading the difference below would say nothing.
    ASSERT_GT(before, 0);
    // 32 MiB over a million commands allows about 33 bytes for each, too little for a queued task
    // per command to go unnoticed.
    EXPECT_LT(after - before, 32 * 1024) << "KiB held for commands that cannot be handled";

    // A storm of change notifications asks for an emit each time.
    Json posts = Json::array();
    for (int i = 0; i < 30'000; ++i) posts.push_back("info");
    // Ten steering lines of 30,000 posts make 300,000 requests, so the 16 MiB allowed below come
    // to about 56 bytes for each.
    for (int i = 0; i < 10; ++i) helper.steer({{"post", posts}});
    EXPECT_LT(helper.residentKilobytes() - after, 16 * 1024) << "KiB held for emit requests";

    // Once the application reads again, the helper carries on.
    EXPECT_EQ(helper.next()["title"], "Big");
    // The first line is the one that was blocked; this second one answers the requests that came
    // in meanwhile.
    EXPECT_EQ(helper.next()["title"], "Big");
}

TEST(NowPlayingHelper, BlankAndUndecodableLinesAreDropped) {
    HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying({{"title", "Song"}})}}));
    ASSERT_EQ(helper.next()["title"], "Song");

    // Four lines: an empty one, one of spaces and a tab, one of a no-break space before the
    // carriage return, and one that starts with bytes UTF-8 never uses. The last is dropped whole,
    // so its "play" is not run.
    helper.send("\n   \t \n\u00a0\r\n\xff\xfeplay\n");
    // Unlike an unknown word, a blank or undecodable line does not even cause an item line.
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{});
    EXPECT_EQ(helper.takeCalls(), std::vector<Json>{});
}

TEST(NowPlayingHelper, LongCommandLineIsReadAsTwoCommandsOf255And45Bytes) {
    HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying({{"title", "Song"}})}}));
    ASSERT_EQ(helper.next()["title"], "Song");

    // The padding puts the cut exactly between the two commands: "seek 12.5" is filled up to 255
    // bytes and "  play" to 45. The spaces on both sides of the cut are trimmed when the pieces
    // are read.
    std::string first = "seek 12.5";
    first.resize(255, ' ');
    std::string second = "  play";
    second.resize(45, ' ');
    ASSERT_EQ((first + second).size(), 300u);
    // Read whole, the line would be one seek with "play" an ignored word.
    helper.send(first + second + "\n");

    EXPECT_EQ(helper.next()["title"], "Song");
    // Both commands run, in the order they stood in the line, although a single item line answers
    // them.
    EXPECT_EQ(helper.takeCalls(), (std::vector<Json>{seek(12.5), command(0)}));
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{}) << "both fell in one window";
}

// ---- sources ------------------------------------------------------------------

TEST(NowPlayingHelper, SourcesListsEveryPlayerWithATitleAndNoItemLine) {
    // Players 10 and 11 are to be listed. Player 12 is left out for having no path, 13 for its
    // empty title and 14 for having no info.
    const Json clients = Json::array({
        {{"pid", 10},
         {"bundle", "com.a"},
         {"state", 1},
         {"info", info({{"title", "A song"}, {"artist", "A artist"}})}},
        {{"pid", 11}, {"bundle", nullptr}, {"state", 2}, {"info", info({{"title", "B song"}})}},
        {{"pid", 12},
         {"bundle", "com.nopath"},
         {"path", false},
         {"state", 1},
         {"info", info({{"title", "No path"}})}},
        {{"pid", 13}, {"bundle", "com.emptytitle"}, {"state", 1}, {"info", info({{"title", ""}})}},
        {{"pid", 14}, {"bundle", "com.noinfo"}, {"state", 1}, {"info", nullptr}},
    });
    // State 1 is reported as playing and state 2 as not playing. A null bundle and a missing
    // artist become empty strings, so these keys are present for every player listed.
    const Json expected = Json::array({
        {{"pid", 10},
         {"bundle", "com.a"},
         {"title", "A song"},
         {"artist", "A artist"},
         {"playing", true}},
        {{"pid", 11}, {"bundle", ""}, {"title", "B song"}, {"artist", ""}, {"playing", false}},
    });
    HelperProcess helper(fullFramework({{"clients", clients}}));
    ASSERT_EQ(helper.next(), (Json{{"empty", true}}));

    // Two requests in one write must give two answers: sources are not merged the way item lines
    // are.
    helper.send("sources\nsources\n");
    for (int answer = 0; answer < 2; ++answer) {
        Json line = helper.next();
        ASSERT_TRUE(line.contains("sources")) << line;
        EXPECT_EQ(byPid(line["sources"]), expected);
    }
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{}) << "sources caused an item line";
}

// ---- artwork ------------------------------------------------------------------

TEST(NowPlayingHelper, ArtworkIsSentOnlyWhenItChanges) {
    // Each step loads an item (or nothing) and posts one notification; the
    // expected artwork is absent (key left out), null, or the Base64 text.
    struct Step {
        const char* name;
        Json info;  // null: nothing loaded
        std::optional<Json> artwork;
    };
    // The order matters, since each step is judged against the artwork the steps before it left
    // with the application. "AAA" was sent with the first line, so it is left out even under the
    // new title "Two". "Three" has none and sends null once; "Four" then has nothing new to say
    // until "abcd" arrives. The empty line makes the helper forget, so "abcd" is sent again after
    // it.
    const Step steps[] = {
        {"same title without artwork keeps it", {{"title", "One"}}, std::nullopt},
        {"same title, same bytes",
         {{"title", "One"}, {"artwork", {{"data", "AAA"}}}},
         std::nullopt},
        {"new title, same bytes", {{"title", "Two"}, {"artwork", {{"data", "AAA"}}}}, std::nullopt},
        {"new title without artwork clears it", {{"title", "Three"}}, Json(nullptr)},
        {"still none", {{"title", "Four"}}, std::nullopt},
        {"new bytes", {{"title", "Four"}, {"artwork", {{"data", "abcd"}}}}, Json("YWJjZA==")},
        {"empty bytes count as none, same title",
         {{"title", "Four"}, {"artwork", {{"data", ""}}}},
         std::nullopt},
        {"nothing loaded", nullptr, std::nullopt},
        {"after an empty line the same bytes are sent again",
         {{"title", "Four"}, {"artwork", {{"data", "abcd"}}}},
         Json("YWJjZA==")},
    };
    HelperProcess helper(fullFramework(
        {{"nowPlaying", nowPlaying({{"title", "One"}, {"artwork", {{"data", "AAA"}}}})}}));
    Json first = helper.next();
    // A missing key reads as null here, so the check fails with a message instead of throwing.
    ASSERT_EQ(first.value("artwork", Json()), "QUFB");

    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        helper.steer({{"nowPlaying", nowPlaying(step.info)}, {"post", {"info"}}});
        Json line = helper.next();
        // The empty line carries no title and no artwork key, so the checks below do not apply to
        // it.
        if (step.info.is_null()) {
            EXPECT_EQ(line, (Json{{"empty", true}}));
            continue;
        }
        EXPECT_EQ(line["title"], step.info["title"]);
        if (step.artwork) {
            // Tells a key that is present with null, meaning clear the picture, from a key that is
            // absent, meaning keep it.
            ASSERT_TRUE(line.contains("artwork")) << line;
            EXPECT_EQ(line["artwork"], *step.artwork);
        } else {
            EXPECT_FALSE(line.contains("artwork")) << line;
        }
    }
}

TEST(NowPlayingHelper, ItemThatCannotBeWrittenIsSkippedWithoutLosingItsArtwork) {
    HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying({{"title", "One"}})}}));
    ASSERT_EQ(helper.next()["title"], "One");

    // Not UTF-8: no JSON text can carry it, so no line is written.
    helper.steer({{"nowPlaying", nowPlaying({{"title", "Two"},
                                             {"artist", {{"hex", "ff41"}}},
                                             {"artwork", {{"data", "AAA"}}}})},
                  {"post", {"info"}}});
    // The 0xff in the artist can stand nowhere in UTF-8, so the line is given up as a whole, not
    // sent without the artist.
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{});

    // The artwork of the skipped line never reached the application.
    helper.steer({{"nowPlaying", nowPlaying({{"title", "Two"}, {"artwork", {{"data", "AAA"}}}})},
                  {"post", {"info"}}});
    Json line = helper.next();
    EXPECT_EQ(line["title"], "Two");
    // Title and bytes are the same as in the skipped item. Had the helper noted the artwork as
    // sent before the write succeeded, the key would be missing here.
    EXPECT_EQ(line.value("artwork", Json()), "QUFB");
}

// A byte string that is no pairs of hex digits refuses its steering line
// whole; the framework stand-in, loaded in the helper, goes on.
TEST(NowPlayingHelper, AMalformedByteStringIsRefusedAndTheFrameworkGoesOn) {
    HelperProcess helper(fullFramework({{"nowPlaying", nowPlaying({{"title", "One"}})}}));
    ASSERT_EQ(helper.next()["title"], "One");
    // Letters that are not hex digits, an odd number of digits, a 0x prefix, and a pair whose
    // second digit is wrong.
    for (const char* hex : {"zz", "4", "0x41", "4g"}) {
        SCOPED_TRACE(hex);
        helper.steer({{"nowPlaying", nowPlaying({{"title", "Two"}, {"artist", {{"hex", hex}}}})},
                      {"post", {"info"}}});
        // The notification stands in the refused line too, so it is not posted and no item line
        // follows.
        EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{});
    }
    helper.steer({{"nowPlaying", nowPlaying({{"title", "Three"}, {"artist", {{"hex", "4142"}}}})},
                  {"post", {"info"}}});
    const Json line = helper.next();
    EXPECT_EQ(line["title"], "Three");
    EXPECT_EQ(line["artist"], "AB");
}

// ---- client poll --------------------------------------------------------------

Json client(int pid, Json bundle, int state, bool path = true) {
    return {{"pid", pid}, {"bundle", std::move(bundle)}, {"state", state}, {"path", path}};
}

TEST(NowPlayingHelper, PollReportsPlayersThatStartWhileOthersKeepPlaying) {
    // Two players are already playing, 13 is paused and has no bundle, and 14 has no path. In the
    // debug line below a key is the bundle, a space and the pid, so 13 appears as " 13" and 14
    // does not appear.
    Json clients = Json::array({
        client(10, "com.a", 1),
        client(11, "com.b", 1),
        client(13, nullptr, 0),
        client(14, "com.nopath", 1, /*path=*/false),
    });
    HelperProcess helper(fullFramework({{"clients", clients}}));

    // First poll, at start: a debug line only, though two players play.
    EXPECT_EQ(helper.next(/*skipDebug=*/false),
              (Json{{"debug", {{"com.a 10", 1}, {"com.b 11", 1}, {" 13", 0}}}}));
    // Nothing changes at the next polls: only the first item line.
    EXPECT_EQ(helper.linesDuringTicks(2), (std::vector<Json>{{{"empty", true}}}));

    // One player appears playing, one that was paused plays: both started.
    clients = Json::array({
        client(10, "com.a", 1),
        client(11, "com.b", 1),
        client(12, "com.c", 1),
        client(13, nullptr, 1),
        client(14, "com.nopath", 1, /*path=*/false),
    });
    helper.steer({{"clients", clients}});
    // The poll that first sees the change writes its debug line, then the report.
    std::vector<Json> lines =
        helper.linesUntilDebug([](const Json& debug) { return debug.contains("com.c 12"); });
    // The report is written after the debug line of the same poll, so one more tick is needed to
    // collect it.
    for (Json& line : helper.linesDuringTicks(1)) lines.push_back(std::move(line));
    ASSERT_EQ(lines.size(), 1u);
    // Player 12 is new and 13 went from paused to playing, so both count as started. Players 10
    // and 11 were playing before and go under others. Player 14 is in neither list.
    EXPECT_EQ(byPid(lines[0]["started"]),
              Json::array({{{"pid", 12}, {"bundle", "com.c"}}, {{"pid", 13}, {"bundle", ""}}}));
    EXPECT_EQ(byPid(lines[0]["others"]), Json::array({{{"pid", 10}, {"bundle", "com.a"}},
                                                      {{"pid", 11}, {"bundle", "com.b"}}}));
    // No keys besides started and others.
    EXPECT_EQ(lines[0].size(), 2u) << lines[0];
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{}) << "reported twice";

    // Everyone stops; then one player starts alone: nothing to report.
    helper.steer({{"clients", Json::array({client(10, "com.a", 2), client(11, "com.b", 2)})}});
    // The helper has to see both players stopped before the next change is sent. Otherwise player
    // 11 would seem to have played on without a break, and the last step would not test a start.
    EXPECT_EQ(helper.linesUntilDebug([](const Json& debug) {
        return debug == Json{{"com.a 10", 0}, {"com.b 11", 0}};
    }),
              std::vector<Json>{});
    // Player 11 starts while 10 is stopped. There is no other player to name, so the start is not
    // reported.
    helper.steer({{"clients", Json::array({client(10, "com.a", 2), client(11, "com.b", 1)})}});
    EXPECT_EQ(helper.linesDuringTicks(3), std::vector<Json>{});
}

TEST(NowPlayingHelper, NoDebugLinesWithoutTheVariable) {
    HelperProcess helper(fullFramework({{"clients", Json::array({client(10, "com.a", 1)})}},
                                       /*debug=*/false));
    // Debug lines are not passed over here, so one from the first poll would turn up in place of
    // the empty line.
    ASSERT_EQ(helper.next(/*skipDebug=*/false), (Json{{"empty", true}}));

    // The started/others line proves that polls ran; nothing came before it.
    helper.steer({{"clients", Json::array({client(10, "com.a", 1), client(11, "com.b", 1)})}});
    EXPECT_EQ(helper.next(/*skipDebug=*/false),
              (Json{{"started", {{{"pid", 11}, {"bundle", "com.b"}}}},
                    {"others", {{{"pid", 10}, {"bundle", "com.a"}}}}}));
}

// ---- end of the process --------------------------------------------------------

TEST(NowPlayingHelper, ClosingInputEndsTheProcessWithStatusZero) {
    const struct {
        const char* name;
        // Sent just before the input is closed. "pla" has no newline, so the helper meets the end
        // of input in the middle of a line.
        std::string before;
    } cases[] = {
        {"idle", ""},
        {"with an emit pending", "play\n"},
        {"with a partial last line", "pla"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperProcess helper(fullFramework());
        ASSERT_EQ(helper.next(), (Json{{"empty", true}}));
        helper.send(c.before);
        // The end of input is the signal to quit; no command or signal is sent for it.
        helper.closeInput();
        EXPECT_EQ(helper.waitExit(), 0);
    }
}

// ---- framework lacking functions ---------------------------------------------

TEST(NowPlayingHelperFramework, MissingRequiredFunctionGivesTheErrorLineAndStatusOne) {
    const struct {
        const char* name;
        // The library to put in the framework's place, or nullopt to leave that place empty.
        std::optional<std::filesystem::path> framework;
        bool garbage;
    } cases[] = {
        {"no framework file", std::nullopt, false},
        {"framework file is not a library", std::nullopt, true},
        {"framework without the command function", NOWPLAYING_MEDIA_FRAMEWORK_NO_SEND_COMMAND,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HelperFolder folder(c.framework);
        if (c.garbage) {
            // Puts a plain text file where the framework belongs. It must be there before the
            // helper is started below.
            std::FILE* file = std::fopen(folder.framework().c_str(), "w");
            ASSERT_NE(file, nullptr);
            std::fputs("not a library\n", file);
            std::fclose(file);
        }
        // Debug lines are switched on and not passed over by the read below, which shows that the
        // error line comes before any poll has written one.
        HelperProcess helper(Launch{folder.library(), true, /*steer=*/false, {}});
        EXPECT_EQ(helper.next(/*skipDebug=*/false), (Json{{"error", kErrorMessage}}));
        // The error must be the whole output: no item line and no empty line may follow it.
        EXPECT_TRUE(helper.outputEnds());
        EXPECT_EQ(helper.waitExit(), 1);
    }
}

TEST(NowPlayingHelperFramework, WithoutSeekInfoForPlayerAndInfoNotification) {
    // This framework has no seek, no info for a single player and no info notification. The helper
    // must start all the same and go without the features that rest on them.
    HelperFolder folder(std::filesystem::path(NOWPLAYING_MEDIA_FRAMEWORK_LEAN));
    HelperProcess helper(Launch{folder.library(),
                                true,
                                true,
                                {{"nowPlaying", nowPlaying({{"title", "Song"}})},
                                 {"clients", Json::array({client(10, "com.a", 1)})}}});
    ASSERT_EQ(helper.next()["title"], "Song");

    // Seek does nothing but still answers with an item line.
    helper.send("seek 12.5\n");
    EXPECT_EQ(helper.next()["title"], "Song");
    helper.send("play\n");
    EXPECT_EQ(helper.next()["title"], "Song");
    // Covers both commands: the seek left no call behind, and the play that followed it did reach
    // the framework.
    EXPECT_EQ(helper.takeCalls(), std::vector<Json>{command(0)});

    // No sources answer, while the poll goes on.
    helper.send("sources\n");
    // An empty result here also means that no error line is written for a request that cannot be
    // answered.
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{});

    // The info notification is not observed; the others still are.
    helper.steer({{"nowPlaying", nowPlaying({{"title", "Next"}})}, {"post", {"info"}}});
    EXPECT_EQ(helper.linesDuringTicks(2), std::vector<Json>{});
    // Posts a notification without changing the state. The title "Next" in the answer shows that
    // the earlier steering line had arrived and that just its info notification went unheard.
    helper.steer({{"post", {"isPlaying"}}});
    EXPECT_EQ(helper.next()["title"], "Next");
}

TEST(NowPlayingHelperFramework, WithoutAPollFunctionThereIsNoPollAndNoSources) {
    HelperFolder folder(std::filesystem::path(NOWPLAYING_MEDIA_FRAMEWORK_NO_PLAYBACK_STATE));
    HelperProcess helper(Launch{folder.library(),
                                /*debug=*/true,
                                true,
                                {{"nowPlaying", nowPlaying({{"title", "Song"}})},
                                 {"clients", Json::array({client(10, "com.a", 1)})}}});

    // With a poll the first line would be a debug line, and one would come
    // every second. Item lines, one per command, keep time here: each needs
    // its own 80 ms window, so fourteen of them span more than a second.
    helper.send("sources\n");
    // Fourteen windows of 80 ms make 1120 ms, just over the second between polls. Reading a line
    // before sending the next command keeps two commands from sharing a window, which would
    // shorten the wait.
    for (int round = 0; round < 14; ++round) {
        Json line = helper.next(/*skipDebug=*/false);
        ASSERT_EQ(line["title"], "Song") << line;
        // "tick" is an unknown word: it brings an item line without a framework call, so the
        // single play of the first round is all that is recorded.
        helper.send(round == 0 ? "play\n" : "tick\n");
    }
    EXPECT_EQ(helper.takeCalls(), std::vector<Json>{command(0)});
}

}  // namespace
}  // namespace nowplayingtest
