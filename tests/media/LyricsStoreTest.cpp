// The lyrics store against a loopback lyrics service, and its LRC parser.
#include <gtest/gtest.h>

#include <mutex>

#include "media/LyricsStore.h"
#include "platform/HttpClient.h"
#include "rt/VirtualLoop.h"
#include "support/services/LoopbackHttpServer.h"

namespace mediatest {
namespace {

using Store = media::LyricsStore;
using Kind = Store::State::Kind;
using Server = testsupport::LoopbackHttpServer;
using Json = nlohmann::json;

media::NowPlayingMonitor::Media track(std::string title, std::string artist,
                                      std::optional<double> duration) {
    media::NowPlayingMonitor::Media m;
    m.title = std::move(title);
    m.artist = std::move(artist);
    m.duration = duration;
    return m;
}

class LyricsTest : public ::testing::Test {
protected:
    // The route runs with the lock held, so serve cannot replace it in the middle of an answer. A
    // route must therefore not call serve itself: std::mutex is not recursive, and it would wait
    // for its own lock.
    Server::Answer answer(const Server::Request& r) {
        std::lock_guard lock(mutex);
        return route(r);
    }
    void serve(std::function<Server::Answer(const Server::Request&)> fn) {
        std::lock_guard lock(mutex);
        route = std::move(fn);
    }
    // Waits (for real) until the look-up ended.
    void settle() {
        // Returns at once unless the state is loading, so it belongs after the update that starts
        // a look-up. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(loop.runUntil([&] { return store.state->kind != Kind::loading; },
                                  std::chrono::seconds(20)));
    }

    // Mutex and route come before the server whose handler uses them, and loop and http before the
    // store built on them. Reverse destruction then takes down each user before what it uses.
    std::mutex mutex;
    std::function<Server::Answer(const Server::Request&)> route = [](const Server::Request&) {
        return Server::Answer{404, "{}"};
    };
    Server server{[this](const Server::Request& r) { return answer(r); }};
    rt::VirtualLoop loop;
    platform::HttpClient http{loop};
    Store store{http, Store::Config{server.url("/api/"), "2.5", "https://maker.example",
                                    std::chrono::milliseconds(5000)}};
};

TEST_F(LyricsTest, ExactMatchIsParsedCachedAndTakenFromTheCacheLater) {
    // Only the exact look-up of a title starting with "Song" succeeds. Everything asked for
    // "Other" gets 404, which sends that track through all of its look-up steps.
    serve([](const Server::Request& r) -> Server::Answer {
        if (r.path() == "/api/get" && r.target.find("track_name=Song") != std::string::npos)
            return {200, Json{{"syncedLyrics", "[00:01.00] One\n[00:02.50]Two"}}.dump()};
        return {404, "{}"};
    });
    store.update(track("Song (Live)", "Mavi Işık", 212.5), true);
    EXPECT_EQ(store.state->kind, Kind::loading);
    settle();
    EXPECT_EQ(store.state.value(), Store::State::synced({{1, "One"}, {2.5, "Two"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The exact look-up sends the title with its bracketed part, percent-encoded as UTF-8, and the
    // length in whole seconds: 212.5 becomes 213.
    EXPECT_EQ(
        requests[0].target,
        "/api/get?track_name=Song%20%28Live%29&artist_name=Mavi%20I%C5%9F%C4%B1k&duration=213");
    EXPECT_EQ(requests[0].headers.at("user-agent"), "VelkaNotch/2.5 (+https://maker.example)");

    // Repeats of the same track start nothing; a cached track needs no request.
    store.update(track("Song (Live)", "Mavi Işık", 212.5), true);
    store.update(track("Other", "X", std::nullopt), true);
    settle();
    // No settle follows: the cached lyrics must be in the state before the loop turns again. The
    // count of four is one request for the first track and three for "Other".
    store.update(track("Song (Live)", "Mavi Işık", 212.5), true);
    EXPECT_EQ(store.state->kind, Kind::synced);
    EXPECT_EQ(server.requestCount(), 4u);  // get, search by fields, search by text for "Other"
    // The text search carries the title alone, without the artist X.
    EXPECT_EQ(server.requests().back().target, "/api/search?q=Other");
}

TEST_F(LyricsTest, SearchesChooseTheRecordThatFitsTheLength) {
    struct Case {
        const char* name;
        Json fieldSearch;
        Json textSearch;
        std::optional<double> duration;
        Kind expected;
    };
    const Json plainOnly = {{"plainLyrics", "words"}};
    // A record 2 s off fits a 213 s track and one 13 s off does not. A record without a length
    // never fits a track that has one, but does when the track's length is unknown. Among fitting
    // records a synced one wins over an earlier plain one, instrumental wins over synced text in
    // the same record, and synced text that holds only metadata counts as none, leaving the plain
    // words.
    const Case cases[] = {
        {"215 s fits a 213 s track, 200 s does not",
         Json::array({Json{{"duration", 200}, {"syncedLyrics", "[00:01]x"}},
                      Json{{"duration", 215}, {"plainLyrics", "p"}}}),
         Json::array(), 213, Kind::plain},
        {"the synced record first when both fit",
         Json::array({Json{{"duration", 213}, {"plainLyrics", "p"}},
                      Json{{"duration", 212}, {"syncedLyrics", "[00:01]x"}}}),
         Json::array(), 213, Kind::synced},
        {"no lengths: nothing fits, the text search neither", Json::array({plainOnly}),
         Json::array({plainOnly}), 213, Kind::missing},
        {"no lengths: the text search", Json::array(),
         Json::array({Json{{"instrumental", true}, {"syncedLyrics", "[00:01]x"}}}), std::nullopt,
         Kind::instrumental},
        {"metadata-only synced with plain",
         Json::array({Json{{"syncedLyrics", "[ar:Someone]"}, {"plainLyrics", "p"}}}), Json::array(),
         std::nullopt, Kind::plain},
        {"undecodable field search moves on", Json{{"not", "an array"}}, Json::array({plainOnly}),
         std::nullopt, Kind::plain},
    };
    int n = 0;
    for (const Case& c : cases) {
        serve([&](const Server::Request& r) -> Server::Answer {
            // 404 means there is no exact match and lets the searches go on; other failures end
            // the look-up, as the next test shows.
            if (r.path() == "/api/get") return {404, "{}"};
            // Both searches share a path; only the one by fields names track_name, the other sends
            // its text as q.
            if (r.target.find("track_name") != std::string::npos)
                return {200, c.fieldSearch.dump()};
            return {200, c.textSearch.dump()};
        });
        // The number gives each case a new title, T0, T1 and so on. With one title throughout,
        // later cases would count as repeats or come from the cache.
        store.update(track("T" + std::to_string(n++), "A", c.duration), true);
        settle();
        EXPECT_EQ(store.state->kind, c.expected) << c.name;
    }
}

// Unlike a 404, these four outcomes say nothing about whether lyrics exist. The look-up stops
// after one request and shows missing, but keeps nothing, so the track can be asked for again.
TEST_F(LyricsTest, FailedExactMatchIsMissingButNotCached) {
    struct Case {
        const char* name;
        Server::Answer answer;
    };
    const Case cases[] = {
        {"network failure", {200, "", "application/json", /*drop=*/true}},
        {"server error", {500, "{}"}},
        {"undecodable body", {200, "not json"}},
        {"wrong type", {200, Json{{"duration", "long"}}.dump()}},
    };
    for (const Case& c : cases) {
        serve([&](const Server::Request&) { return c.answer; });
        const size_t before = server.requestCount();
        store.update(track("Song", "A", 100), true);
        settle();
        EXPECT_EQ(store.state->kind, Kind::missing) << c.name;
        EXPECT_EQ(server.requestCount(), before + 1)
            << c.name << ": no searches after a failed exact match";
        EXPECT_EQ(store.cacheSize(), 0u) << c.name;
        // Clears the current track. Without this the next round would repeat the same track, and a
        // repeat starts no look-up.
        store.update(std::nullopt, true);
        EXPECT_EQ(store.state->kind, Kind::off);
    }
    // Reachable again: the same track is asked again and found.
    serve([](const Server::Request&) {
        return Server::Answer{200, Json{{"plainLyrics", "p"}}.dump()};
    });
    store.update(track("Song", "A", 100), true);
    settle();
    EXPECT_EQ(store.state->kind, Kind::plain);
}

TEST_F(LyricsTest, ExactMatchThatTimesOutIsMissingButNotCached) {
    // A second store on the same loop and client, with a 300 ms limit against an answer held back
    // for 1000 ms. The fixture's own store allows 5000 ms and would simply receive it.
    Store quick{http, Store::Config{server.url("/api/"), "1.0", "https://maker.example",
                                    std::chrono::milliseconds(300)}};
    serve([](const Server::Request&) {
        return Server::Answer{200, "{}", "application/json", false, std::chrono::milliseconds(1000)};
    });
    quick.update(track("Song", "A", 100), true);
    ASSERT_TRUE(loop.runUntil([&] { return quick.state->kind != Kind::loading; }));
    EXPECT_EQ(quick.state->kind, Kind::missing);
    EXPECT_EQ(quick.cacheSize(), 0u);
    // A timeout counts as a failed exact match, so no searches follow.
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(LyricsTest, SwitchingOffWhileLookingUpDropsTheLateAnswer) {
    serve([](const Server::Request&) {
        return Server::Answer{200, Json{{"plainLyrics", "p"}}.dump(), "application/json", false,
                              std::chrono::milliseconds(100)};
    });
    store.update(track("Song", "A", 100), true);
    // The loop has not turned since the look-up began, so it is still open when the store is
    // switched off. The state must change at once, without waiting for the answer.
    store.update(track("Song", "A", 100), false);
    EXPECT_EQ(store.state->kind, Kind::off);
    // Runs the full 300 ms, well past the 100 ms delay, so the late answer has had time to arrive
    // before state and cache are checked.
    loop.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(store.state->kind, Kind::off);
    EXPECT_EQ(store.cacheSize(), 0u);
    // A track without a title is not looked up even when lyrics are on.
    store.update(track("", "A", 100), true);
    EXPECT_EQ(store.state->kind, Kind::off);
}

TEST(LyricsParse, LrcLines) {
    struct Case {
        const char* name;
        const char* lrc;
        std::vector<Store::Line> expected;
    };
    // A tag is minutes and seconds with exactly one colon, so [01:02.00] is 62 s and three pieces
    // give no line. Tags count only while they touch: after a blank, "[00:02]x" is plain text.
    // Numbers must be finite and without inner blanks, which rules out nan, 1e400 (too large for a
    // double) and " 1". The line breaks include vertical tab, form feed and the UTF-8 forms of
    // U+0085, U+2028 and U+2029.
    const Case cases[] = {
        {"two tags share the text", "[00:12.50][01:02.00]Hello", {{12.5, "Hello"}, {62, "Hello"}}},
        {"metadata, offset and untagged text", "[ar:Someone]\n[offset:+500]\nplain words", {}},
        {"tag alone", "[00:10.00]", {{10, ""}}},
        {"three pieces", "[00:01:02.00]x", {}},
        {"blank between tags ends them", "[00:01] [00:02]x", {{1, "[00:02]x"}}},
        {"unclosed tag", "[00:01]x\n[00:02", {{1, "x"}}},
        {"sorted, stable for equal times",
         "[00:05]b\r\n[00:01]a\r[00:05]c",
         {{1, "a"}, {5, "b"}, {5, "c"}}},
        {"every line break",
         "[00:01]a\v[00:02]b\f[00:03]c\xC2\x85[00:04]d\xE2\x80\xA8[00:05]e\xE2\x80\xA9[00:06]f",
         {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}}},
        {"text trimmed of blanks and tabs", "[00:01]\t  hi \t", {{1, "hi"}}},
        {"numbers only, finite", "[nan:1]a\n[1e400:0]b\n[ 1:0]c\n[x:1]d", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Store::parse(c.lrc), c.expected) << c.name;
}

TEST(LyricsParse, IndexAndCleanedTitle) {
    const std::vector<Store::Line> lines = {{0, "a"}, {5, "b"}, {5, "c"}, {10, "d"}};
    // The result is the last line whose time is not after the position. At 5 both index 1 and
    // index 2 qualify, so 2 is returned; before the first line, or with no lines, there is none.
    EXPECT_EQ(Store::index(lines, 4.9), 0u);
    EXPECT_EQ(Store::index(lines, 5), 2u);
    EXPECT_EQ(Store::index(lines, 99), 3u);
    EXPECT_EQ(Store::index(lines, -1), std::nullopt);
    EXPECT_EQ(Store::index({}, 3), std::nullopt);
    // Bracketed parts go together with the blanks before them, a no-break space included. Either
    // closing bracket ends either opening one, so "A [x) B" loses " [x)" and becomes "A B". A
    // bracket that is never closed stays as text.
    EXPECT_EQ(Store::cleaned("Song (Remastered 2011) [Live]"), "Song");
    EXPECT_EQ(Store::cleaned("Song (Live"), "Song (Live");
    EXPECT_EQ(Store::cleaned("  A [x) B\t"), "A B");
    EXPECT_EQ(Store::cleaned("A\xC2\xA0 (x)B (y"), "AB (y");
    // Once quadratic in a regular expression: a long title of brackets.
    EXPECT_EQ(Store::cleaned(std::string(32768, '(')), std::string(Store::maxTitleBytes, '('));
    // The cut to maxTitleBytes comes before the brackets are matched, so the closing one at the
    // end is already gone. Matched first, it would have removed the title.
    EXPECT_EQ(Store::cleaned(std::string(32768, '(') + ")"), std::string(Store::maxTitleBytes, '('));
}

// Each time tag repeats its line's text: a short answer once became
// gigabytes. Past the caps the lyrics are refused whole.
TEST(LyricsParse, TheParsedLinesAreBounded) {
    // 3000 tags each repeating 200,000 bytes would make 600 million bytes of text. With "short"
    // the same tags need only 15,000 bytes, so all 3000 lines are kept, although their times are
    // equal.
    std::string tags;
    for (int i = 0; i < 3000; ++i) tags += "[0:0]";
    EXPECT_TRUE(Store::parse(tags + std::string(200000, 'x')).empty());
    EXPECT_EQ(Store::parse(tags + "short").size(), 3000u);
    std::string many;
    // The <= makes one line more than the cap. The lines have no text, so only their number can
    // cause the refusal, and the result is empty rather than cut to maxLines.
    for (size_t i = 0; i <= Store::maxLines; ++i) many += "[0:1]\n";
    EXPECT_TRUE(Store::parse(many).empty());
}

}  // namespace
}  // namespace mediatest
