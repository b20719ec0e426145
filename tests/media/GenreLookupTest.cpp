// The genre look-up against a loopback music-search service.
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "media/GenreLookup.h"
#include "platform/HttpClient.h"
#include "rt/VirtualLoop.h"
#include "support/services/LoopbackHttpServer.h"

namespace mediatest {
namespace {

using Lookup = media::GenreLookup;
using Server = testsupport::LoopbackHttpServer;
using Json = nlohmann::json;

// Builds a search answer from pairs of artist and genre. A null artist is written as JSON null,
// while a null genre leaves its key out, so both ways of lacking a field are covered.
Json results(std::initializer_list<std::pair<const char*, const char*>> items) {
    Json list = Json::array();
    for (auto [artist, genre] : items) {
        Json item = {{"trackName", "x"}};
        item["artistName"] = artist ? Json(artist) : Json(nullptr);
        if (genre) item["primaryGenreName"] = genre;
        list.push_back(item);
    }
    // nlohmann::json turns a braced list of pairs that each start with a string into an object,
    // not an array.
    return {{"resultCount", list.size()}, {"results", list}};
}

// Two results without a genre must be kept apart: an empty string means the answer was understood
// but gave no genre, nullopt means it could not be used. Containment counts in both directions, so
// "Mavi" matches the wanted "Mavi Işık". An empty artist is passed over although an empty string
// is contained in every name.
TEST(GenreLookupAnswer, MatchesOnTheNormalisedArtist) {
    struct Case {
        const char* name;
        std::string artist;
        Json body;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"contains the wanted artist", "Mavi Işık", results({{"Mavi Işık & Friends", "Rock"}}),
         "Rock"},
        {"contained in the wanted artist", "Mavi Işık",
         results({{"Other", "Pop"}, {"Mavi", "Jazz"}}), "Jazz"},
        {"case, accents and dotless i", "RÊVE noir", results({{"reve NOIR", "Electronic"}}),
         "Electronic"},
        {"items without an artist are passed", "Band",
         results({{nullptr, "Pop"}, {"", "Pop"}, {"band", "Metal"}}), "Metal"},
        {"punctuation-only artist takes the first", "!!!", results({{"X", "Funk"}}), "Funk"},
        {"no match is the empty answer", "Band", results({{"Other", "Pop"}}), ""},
        {"match without genre is empty", "Band", results({{"Band", nullptr}}), ""},
        {"no results field fails", "Band", Json{{"x", 1}}, std::nullopt},
        {"wrong type fails", "Band", Json{{"results", {{{"artistName", 5}}}}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lookup::answer(c.body.dump(), c.artist), c.expected) << c.name;
    // A server's answer nested past the capped reader's depth is no answer.
    const std::string deep = "{\"results\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(Lookup::answer(deep, "Band"), std::nullopt);
    EXPECT_EQ(Lookup::simple("Up/Down"), "updown");
    EXPECT_EQ(Lookup::region("tr-TR"), "TR");
    // The part after the hyphen is returned even when it is a number; replacing it with US happens
    // only when the request is built, as the last test shows.
    EXPECT_EQ(Lookup::region("es-419"), "419");
    EXPECT_EQ(Lookup::region("en"), std::nullopt);
}

class GenreTest : public ::testing::Test {
protected:
    void serve(Server::Answer a) {
        std::lock_guard lock(mutex);
        answer = std::move(a);
    }
    // Guards answer between serve and the server's handler. Mutex and answer are declared before
    // the server because its handler uses both; members are destroyed in reverse order, so they
    // outlive it.
    std::mutex mutex;
    Server::Answer answer{200, results({{"Band", "Rock"}}).dump()};
    Server server{[this](const Server::Request&) {
        std::lock_guard lock(mutex);
        return answer;
    }};
    rt::VirtualLoop loop;
    platform::HttpClient http{loop};
};

TEST_F(GenreTest, OneRequestPerTrackThenTheCache) {
    Lookup lookup(http, {server.url(""), "TR", std::chrono::milliseconds(5000)});
    int first = 0, second = 0;
    EXPECT_EQ(lookup.genre("Song", "Band", [&] { ++first; }), std::nullopt);
    // Asked again before the loop has turned: the look-up under way is shared, no second request
    // goes out, and this callback has not run when the first one has.
    EXPECT_EQ(lookup.genre("Song", "Band", [&] { ++second; }), std::nullopt);
    ASSERT_TRUE(loop.runUntil([&] { return first > 0; }));
    EXPECT_EQ(second, 0);
    EXPECT_EQ(lookup.genre("Song", "Band", [] {}), "Rock");
    // The target carries the artist before the title, with spaces as %20 and the region as
    // country.
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].target,
              "/search?term=Band%20Song&media=music&entity=song&limit=5&country=TR");
}

TEST_F(GenreTest, FailuresAreNotCachedAndOddRegionsAskForUS) {
    Lookup lookup(http, {server.url(""), "419", std::chrono::milliseconds(5000)});
    int found = 0;
    // Three kinds of failure: an error status, a body that is valid JSON but an array instead of
    // an object, and a connection dropped without an answer.
    for (Server::Answer failing : {Server::Answer{503, "{}"}, Server::Answer{200, "[]"},
                                   Server::Answer{200, "", "application/json", true}}) {
        serve(failing);
        const size_t before = server.requestCount();
        EXPECT_EQ(lookup.genre("Song", "Band", [&] { ++found; }), std::nullopt);
        ASSERT_TRUE(loop.runUntil([&] { return server.requestCount() > before; }));
        // The server counts a request before its answer has been handled. This predicate is never
        // true, so the loop runs on for the full 100 ms and a wrong cache entry would have time to
        // appear.
        loop.runUntil([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(lookup.cacheSize(), 0u);
    }
    EXPECT_EQ(found, 0);
    EXPECT_NE(server.requests()[0].target.find("country=US"), std::string::npos);
    // An understood answer without a matching artist is a result, not a failure: the callback runs
    // and the empty genre is cached, so the next ask returns "" instead of nullopt.
    serve({200, results({{"Nobody", "Pop"}}).dump()});
    lookup.genre("Song", "Band", [&] { ++found; });
    ASSERT_TRUE(loop.runUntil([&] { return found == 1; }));
    EXPECT_EQ(lookup.genre("Song", "Band", [] {}), "");
}

}  // namespace
}  // namespace mediatest
