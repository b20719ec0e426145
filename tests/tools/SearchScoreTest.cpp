/*
 * Pins the numbers that search ranking rests on: how well a text matches a query, and how much
 * earlier use adds to that. Matching is checked with a table of text and query pairs. Usage is
 * checked through the defaults store, by writing counts and reading the boost back or by recording
 * runs and looking at what was stored.
 */
#include "tools/SearchScore.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/DomainDefaults.h"

namespace {

using tools::SearchScore::score;

// An empty score means the text does not match at all and gets no row value, which is different
// from a low score.
struct ScoreCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string text;
    std::string query;
    std::optional<int> score;
};

class SearchScoreTable : public testing::TestWithParam<ScoreCase> {};

TEST_P(SearchScoreTable, ScoresOrRejects) {
    const auto& c = GetParam();
    EXPECT_EQ(score(c.text, c.query), c.score) << c.text << " / " << c.query;
}

// The kinds of match form steps: equal 1000, prefix 900 minus the text's length, later word 750,
// initials 650, contained 450, scattered letters 200. “Safari” has six characters, so “saf” gives
// 894. A prefix never falls below 800, so even a 151-character text stays above a later-word
// match. Lengths count characters, not bytes: “İzleme Dörtgeni” has 15 and gives 885.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchScoreTable,
    testing::Values(
        ScoreCase{"Equal", "Safari", "Safari", 1000}, ScoreCase{"EqualIgnoringCase", "safari", "SAFARI", 1000},
        ScoreCase{"Prefix", "Safari", "saf", 894}, ScoreCase{"LaterWordBegins", "System Settings", "set", 750},
        ScoreCase{"Initials", "Visual Studio Code", "vsc", 650},
        ScoreCase{"PrefixOfLongName", "Visual Studio Code", "v", 882},
        ScoreCase{"Contained", "Safari", "far", 450}, ScoreCase{"Subsequence", "Safari", "sfr", 200},
        ScoreCase{"ShortSubsequenceIsNoMatch", "Safari", "sf", std::nullopt},
        ScoreCase{"DotlessIFolds", "Işık Ayarı", "isik", 890},
        ScoreCase{"DiacriticsFoldInLaterWord", "Ekran Görüntüsü", "goruntu", 750},
        ScoreCase{"LongPrefixCapsAt800", std::string(150, 'a') + "b", std::string(120, 'a'), 800},
        ScoreCase{"EmptyQuery", "Safari", "", std::nullopt}, ScoreCase{"EmptyText", "", "s", std::nullopt},
        ScoreCase{"BlankQueryFindsNoWord", "System Settings", " ", 450},
        ScoreCase{"PunctuationSeparatesWords", "Notes-App", "app", 750},
        ScoreCase{"DigitsAreWordCharacters", "Photo 2024", "20", 750},
        ScoreCase{"SingleCharacterInitialsDoNotCount", "Safari Browser", "b", 750},
        ScoreCase{"NoMatch", "Safari", "xyz", std::nullopt},
        ScoreCase{"TurkishCapitalIWithDot", "İzleme Dörtgeni", "izleme", 885},
        ScoreCase{"QueryFoldsToo", "istanbul", "İSTANBUL", 1000}),
    [](const testing::TestParamInfo<ScoreCase>& info) { return std::string(info.param.name); });

// The order of the members matters: usage works on store, which refers into defaults.
class SearchUsageTest : public testing::Test {
protected:
    platform::DomainDefaults defaults{"app.velkanotch.test"};
    platform::DefaultsStore& store = defaults.standard();
    tools::SearchUsage usage{store};

    void setCounts(platform::DefaultsValue::Dictionary counts) { store.set(tools::SearchUsage::key, std::move(counts)); }
};

TEST_F(SearchUsageTest, BoostIsTenPerRunUpToTwenty) {
    setCounts({{"a", 3}, {"b", 25}});
    EXPECT_EQ(usage.boost("a"), 30);
    EXPECT_EQ(usage.boost("b"), 200);
    EXPECT_EQ(usage.boost("never"), 0);
}

TEST_F(SearchUsageTest, NothingStoredGivesNoBoostAndNoTop) {
    EXPECT_EQ(usage.boost("a"), 0);
    EXPECT_TRUE(usage.top(8).empty());
}

// a and d both have 3 runs, so the id decides and a takes the second place.
TEST_F(SearchUsageTest, TopIsHighestFirstWithIdOrderOnTies) {
    setCounts({{"a", 3}, {"b", 5}, {"c", 1}, {"d", 3}});
    EXPECT_EQ(usage.top(2), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(usage.top(10), (std::vector<std::string>{"b", "a", "d", "c"}));
}

TEST_F(SearchUsageTest, RecordCountsUpAndStores) {
    usage.record("x");
    usage.record("x");
    usage.record("y");
    auto stored = store.dictionary(tools::SearchUsage::key);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored->at("x").asInteger(), 2);
    EXPECT_EQ(*stored->at("y").asInteger(), 1);
}

TEST_F(SearchUsageTest, OneBadValueDiscardsTheWholeDictionary) {
    setCounts({{"a", 3}, {"bad", "three"}});
    EXPECT_EQ(usage.boost("a"), 0);
    EXPECT_TRUE(usage.top(8).empty());
    // Recording starts from the empty reading, so saving also drops the valid count of a.
    usage.record("x");
    auto stored = store.dictionary(tools::SearchUsage::key);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(*stored->at("x").asInteger(), 1);
}

TEST_F(SearchUsageTest, AValueThatIsNoDictionaryCountsAsEmpty) {
    store.set(tools::SearchUsage::key, "nonsense");
    EXPECT_TRUE(usage.top(8).empty());
    // The unusable value is replaced by a proper dictionary on the first recorded run.
    usage.record("x");
    EXPECT_EQ(usage.boost("x"), 10);
}

}  // namespace
