/*
 * Checks both directions of the search field's timer text: a typed phrase read into seconds, and
 * seconds written as a short Turkish label. Each direction has its own table and a single
 * parameterized test that calls a static function of the search model, so a new case needs only a
 * new row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SearchTestEnv.h"
#include "tools/SearchModel.h"

namespace {

using tools::SearchModel;

struct PhraseCase {
    // Becomes the test's name suffix, so it must be unique in the table and use only ASCII letters
    // and digits.
    const char* name;
    const char* text;
    // Empty means the phrase must not be taken for a timer.
    std::optional<double> seconds;
};

class TimerPhrase : public testing::TestWithParam<PhraseCase> {};

TEST_P(TimerPhrase, GivesSecondsOrNothing) {
    const auto& c = GetParam();
    EXPECT_EQ(SearchModel::timerSeconds(c.text), c.seconds) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, TimerPhrase,
    testing::Values(PhraseCase{"EnglishKeyword", "timer 5", 300}, PhraseCase{"TurkishKeyword", "zamanlayıcı 5", 300},
                    PhraseCase{"AsciiTurkishKeywordSeconds", "zamanlayici 5 sn", 5},
                    PhraseCase{"SecondsWithoutKeyword", "90 sn", 90}, PhraseCase{"BareNumber", "5", std::nullopt},
                    PhraseCase{"Minutes", "5 dk", 300}, PhraseCase{"Hours", "2 saat", 7200},
                    PhraseCase{"HoursCappedAtADay", "48 h", 86400}, PhraseCase{"Zero", "0 dk", std::nullopt},
                    PhraseCase{"FourDigits", "1000 dk", std::nullopt}, PhraseCase{"NoBlanks", "timer5m", 300},
                    PhraseCase{"CapitalTimerIsDotless", "TIMER 5", std::nullopt},
                    PhraseCase{"CapitalTurkishKeyword", "ZAMANLAYICI 5", 300},
                    PhraseCase{"LongUnit", "3 minutes", 180}, PhraseCase{"SecondsWord", "45 seconds", 45},
                    PhraseCase{"HourWord", "1 hour", 3600}, PhraseCase{"ShortHour", "3 sa", 10800},
                    PhraseCase{"UnknownUnit", "5 days", std::nullopt},
                    PhraseCase{"ArabicIndicDigitsMatchButDoNotRead", "timer ٥", std::nullopt},
                    PhraseCase{"TextAfter", "5 dk sonra", std::nullopt}),
    [](const testing::TestParamInfo<PhraseCase>& info) { return std::string(info.param.name); });

struct DurationCase {
    const char* name;
    double seconds;
    const char* turkish;
};

class TimerDuration : public testing::TestWithParam<DurationCase> {};

TEST_P(TimerDuration, WritesTheShortTurkishForm) {
    searchtest::useLanguage("tr");
    EXPECT_EQ(SearchModel::duration(GetParam().seconds), GetParam().turkish);
}

// Hours appear only when they divide evenly: 7200 is "2 saat" but 5400 stays "90 dk". Leftover
// seconds are dropped, so 90 gives "1 dk".
INSTANTIATE_TEST_SUITE_P(Table, TimerDuration,
                         testing::Values(DurationCase{"Seconds", 45, "45 sn"},
                                         DurationCase{"MinutesRoundedDown", 90, "1 dk"},
                                         DurationCase{"Minutes", 300, "5 dk"},
                                         DurationCase{"HourAndAHalfInMinutes", 5400, "90 dk"},
                                         DurationCase{"WholeHours", 7200, "2 saat"}),
                         [](const testing::TestParamInfo<DurationCase>& info) { return std::string(info.param.name); });

}  // namespace
