/*
 * Checks how a script follower turns words into comparable keys, decides whether two keys are
 * alike, and moves through a script as transcripts are heard. The table tests build one follower
 * per row and feed it that row's transcripts in turn, so the position reached by one transcript is
 * where the next one starts from. Word positions count from zero, and a transcript that matches
 * nothing gives an empty optional. The remaining tests fix the reach of a first transcript, the
 * text ranges of the words, and the choice of hint words.
 */
#include "creator/ScriptFollower.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <string>
#include <vector>

namespace {

using creator::ScriptFollower;

// Widens byte by byte, so it suits ASCII input only: a UTF-8 letter such as "ş" would become two
// unrelated UTF-16 units. Accented words go through key16 with a u"" literal.
std::u32string key(const std::string& word) {
    const auto k = ScriptFollower::key(std::u16string(word.begin(), word.end()));
    return k;
}

std::u32string key16(std::u16string_view word) { return ScriptFollower::key(word); }

// Dotted and dotless i, in either case, all fold to a plain "i", so "Işık" and "ışık" share the
// key "isik". An apostrophe is dropped without splitting the word, and text with no letters gives
// an empty key.
TEST(ScriptFollowerKeys, FoldCaseAccentsAndApostrophes) {
    EXPECT_EQ(key16(u"Konuşma"), U"konusma");
    EXPECT_EQ(key16(u"KONUŞMA"), U"konusma");
    EXPECT_EQ(key16(u"Mac'inde"), U"macinde");
    EXPECT_EQ(key16(u"ışık"), U"isik");
    EXPECT_EQ(key16(u"Işık"), U"isik");
    EXPECT_EQ(key16(u"İstanbul"), U"istanbul");
    EXPECT_EQ(key("---"), U"");
}

// The name becomes part of the test's name, so it must be unique in its table and hold only
// letters, digits and underscores.
struct Likeness {
    const char* name;
    std::u16string heard;
    std::u16string script;
    bool alike;
};

class ScriptFollowerLikeness : public testing::TestWithParam<Likeness> {};

// Both sides are folded to keys first, so a row tests the tolerance that is left after case and
// accents are gone.
TEST_P(ScriptFollowerLikeness, ComparesTolerantly) {
    const auto& c = GetParam();
    EXPECT_EQ(ScriptFollower::alike(key16(c.heard), key16(c.script)), c.alike);
}

// Tolerance depends on length. One changed letter passes in the five letters of "kitab" but not in
// the four of "masa", and "konuşma" matches as a prefix where the two-letter "ev" does not match
// "evet".
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptFollowerLikeness,
    testing::Values(Likeness{"Prefix", u"konuşmalar", u"konuşma", true},
                    Likeness{"OneSubstitution", u"kitab", u"kitap", true},
                    Likeness{"FourLettersDiffer", u"masa", u"mase", false},
                    Likeness{"TwoSubstitutions", u"kalemler", u"kelamlar", false},
                    Likeness{"ShortEqual", u"ev", u"ev", true},
                    Likeness{"ShortPrefix", u"ev", u"evet", false},
                    Likeness{"DottedCapital", u"Işık", u"ışık", true},
                    Likeness{"LengthsTwoApart", u"kitaplar", u"kitapçılar", false}),
    [](const auto& i) { return std::string(i.param.name); });

struct Hearing {
    const char* name;
    const char* script;
    std::vector<const char*> transcripts;  // heard in turn
    // Runs parallel to transcripts and is indexed with it, so it needs an entry for each one: the
    // word reached, or nullopt where nothing matches.
    std::vector<std::optional<int>> expected;
};

class ScriptFollowerHearing : public testing::TestWithParam<Hearing> {};

TEST_P(ScriptFollowerHearing, MatchesWhatWasSaid) {
    const auto& c = GetParam();
    ScriptFollower follower(c.script);
    for (size_t i = 0; i < c.transcripts.size(); ++i)
        EXPECT_EQ(follower.hear(c.transcripts[i]), c.expected[i]) << "transcript " << i;
}

// Eight filler words, then the phrase "kırmızı balon" and more filler.
constexpr const char* kRepeated =
    "bir iki üç dört beş altı yedi sekiz kırmızı balon uçar dokuz on kırmızı balon";

// In kRepeated "kırmızı" is word 8 and again word 13. After "yedi sekiz" stops at 7, "kırmızı"
// alone takes the nearer 8; once "uçar" has brought the follower to 10, "dokuz on kırmızı balon"
// leads to 14. A lone word is enough close by, as "güzel" at 1, but "projemizi" at 5 needs "yeni"
// before it.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptFollowerHearing,
    testing::Values(
        Hearing{"EmptyScript", "", {"merhaba"}, {std::nullopt}},
        Hearing{"NoLetters", "... -- !!", {"merhaba"}, {std::nullopt}},
        Hearing{"NearWordAlone", "Bugün güzel bir gün olacak", {"güzel"}, {1}},
        Hearing{"ShortWordNeedsSupport", "ev bir ev", {"ev"}, {std::nullopt}},
        Hearing{"ShortWordWithSupport", "yeni ev bir ev", {"yeni ev"}, {1}},
        Hearing{"FarWordNeedsSupport",
                "merhaba dostlar bugün size yeni projemizi anlatmak istiyorum",
                {"projemizi", "yeni projemizi"},
                {std::nullopt, 5}},
        Hearing{"TranscriptGrows",
                "merhaba dostlar bugün size yeni projemizi anlatmak istiyorum",
                {"merhaba", "merhaba dostlar", "merhaba dostlar bugün size",
                 "merhaba dostlar bugün size yeni projemizi anlatmak istiyorum"},
                {0, 1, 3, 7}},
        Hearing{"FillersPassedOver", "güneş doğuyor sabah oluyor",
                {"güneş şey doğuyor ııı sabah"}, {2}},
        Hearing{"SkippedWordTolerated", "güneş doğuyor erken sabah oluyor yavaşça",
                {"güneş doğuyor sabah oluyor"}, {4}},
        Hearing{"NearerOccurrenceWins", kRepeated,
                {"yedi sekiz", "kırmızı"}, {7, 8}},
        Hearing{"SecondOccurrenceFollowsTheSpeaker", kRepeated,
                {"yedi sekiz kırmızı balon uçar", "dokuz on kırmızı balon"},
                {10, 14}},
        Hearing{"NothingAfterTheLastWord", "son söz", {"son söz", "söz"}, {1, std::nullopt}},
        Hearing{"NeverBackwards", "alpha bravo charlie delta", {"charlie delta", "alpha"},
                {3, std::nullopt}}),
    [](const auto& i) { return std::string(i.param.name); });

// Two sentences read (words 0-21), then a third that says some of their
// words again ("every summer" at 33-34, "the", "and").
constexpr const char* kGarden =
    "Our garden grows tomatoes and beans and sweet peppers every summer. My grandmother planted "
    "the very first seeds there many years ago. Every spring we plant the tomatoes and the beans "
    "again, and every summer the peppers grow sweet in the sun.";
// Covers words 0-10 of kGarden, and kSecond words 11-21, which is where the 10 and 21 in the rows
// come from.
constexpr const char* kFirst = "our garden grows tomatoes and beans and sweet peppers every summer";
constexpr const char* kSecond = "my grandmother planted the very first seeds there many years ago";

struct Transcript {
    const char* text;
    // Handed to hear() with the text: false marks a partial that a later transcript of the same
    // utterance may revise.
    bool final;
};

struct Following {
    const char* name;
    std::vector<Transcript> heard;  // in the order they reach the follower
    int read;                       // the last word the speaker read
    int ends;                       // where the follower must stand at the end
};

class ScriptFollowerFollowing : public testing::TestWithParam<Following> {};

// Whatever order and whatever repetitions the recogniser hands its
// hypotheses over in (a loaded machine delivers them late and in batches),
// the follower never stands past the words read.
TEST_P(ScriptFollowerFollowing, NeverPassesTheWordsRead) {
    const auto& c = GetParam();
    ScriptFollower follower(kGarden);
    // The rows' numbers hold only while the script splits into words as expected; a shift would
    // make them point at other words, so the test stops here.
    ASSERT_EQ(follower.words()[33].key, U"every");
    int furthest = -1;
    for (size_t i = 0; i < c.heard.size(); ++i) {
        follower.hear(c.heard[i].text, c.heard[i].final);
        furthest = std::max(furthest, follower.position());
        // Checked after each transcript, because an overshoot that a later transcript takes back
        // would not show in the final position.
        EXPECT_LE(follower.position(), c.read) << "after transcript " << i << ": " << c.heard[i].text;
    }
    // The upper bound alone would pass for a follower that stays put; this demands that it also
    // arrives.
    EXPECT_EQ(follower.position(), c.ends);
    EXPECT_LE(furthest, c.read);
}

// The repeated phrases are traps: "every summer" heard again after word 21 also fits words 33-34,
// yet the follower must stay at 21. In the last row the jump is right, since "every spring we
// plant the tomatoes" matches words 22-27 in sequence.
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptFollowerFollowing,
    testing::Values(
        Following{"InOrder", {{kFirst, true}, {kSecond, true}}, 21, 21},
        // The first sentence's final, overtaken by the second's partials.
        Following{"LateFinalOfTheSentenceBefore",
                  {{"our garden grows tomatoes and beans and", false},
                   {"my grandmother planted the very first seeds there many", false},
                   {kFirst, true},
                   {kSecond, true}},
                  21, 21},
        Following{"StaleHypothesisHeardAgain", {{kFirst, true}, {kSecond, true}, {"every summer", true}}, 21, 21},
        Following{"EarlierWordsHeardAgain",
                  {{kFirst, true}, {kSecond, true}, {"and beans and sweet peppers every summer", true}},
                  21, 21},
        Following{"RepeatedCommonWords", {{kFirst, true}, {kSecond, true}, {"the and the", true}}, 21, 21},
        // A shorter partial of the same utterance comes after a longer one,
        // then the final says it all again.
        Following{"LateShorterPartial",
                  {{"our garden grows tomatoes and beans and sweet peppers every summer my", false},
                   {"our garden grows", false},
                   {"our garden grows tomatoes and beans and sweet peppers every summer", true}},
                  10, 10},
        // A revision that splits a word moves the words heard last on.
        Following{"RevisionSplitsAWord",
                  {{"our garden grows tomatoes and beans and sweet peppers every summer and", false},
                   {"our garden grows tomatoes and beans and sweet pep pers every summer and", false}},
                  10, 10},
        // The final fills in a word the partial left out, after a withdrawn
        // guess: the short words it brings are the whole way to the last.
        Following{"FinalFillsInShortWords",
                  {{kFirst, true},
                   {kSecond, true},
                   {"every spring we plant the tomatoes the beans", false},
                   {"every spring we plant the tomatoes and the beans", true}},
                  30, 30},
        // A sentence left out is followed once its words say where.
        Following{"SkippedSentenceIsFollowed",
                  {{kFirst, true}, {"every spring we plant the tomatoes", true}},
                  27, 27}),
    [](const auto& i) { return std::string(i.param.name); });

// Words unlike each other, so only the word meant can match.
std::string distinctWords(int count) {
    // The fixed seed gives the same script on each run. Each word is seven letters and a space,
    // the eight-character step that word() counts on.
    std::string script;
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        for (int letter = 0; letter < 7; ++letter) {
            state = state * 1103515245u + 12345u;
            // Takes the upper bits, since the low bits of such a generator repeat after short
            // cycles.
            script += static_cast<char>('a' + (state >> 16) % 26);
        }
        script += ' ';
    }
    return script;
}

// Valid only for scripts from distinctWords: word 2, for example, starts at character 16.
std::string word(const std::string& script, int index) {
    return script.substr(static_cast<size_t>(index) * 8, 7);
}

TEST(ScriptFollower, FirstTranscriptReachesOnlyTheFirstFortyWords) {
    const std::string script = distinctWords(60);
    ScriptFollower follower(script);
    // Even with full support, a word 45 ahead is out of reach.
    EXPECT_EQ(follower.hear(word(script, 42) + " " + word(script, 43) + " " + word(script, 44)),
              std::nullopt);
    // Words 37-39 end exactly on the last one in reach. The miss before must have left the
    // follower at the start for this to test the same window.
    EXPECT_EQ(follower.hear(word(script, 37) + " " + word(script, 38) + " " + word(script, 39)), 39);
}

// Offsets count UTF-16 units, not UTF-8 bytes: "Işık" is four units but six bytes, so after the
// comma and space the second word starts at 6. Inner apostrophes count towards the length, as in
// the 8 of "Mac'inde", while surrounding punctuation stays outside.
TEST(ScriptFollower, WordRangesAreUtf16) {
    ScriptFollower follower("Işık, Mac'inde ve 3D'ler.");
    ASSERT_EQ(follower.words().size(), 4u);
    EXPECT_EQ(follower.words()[0].range, (ScriptFollower::Range{0, 4}));
    EXPECT_EQ(follower.words()[1].range, (ScriptFollower::Range{6, 8}));
    EXPECT_EQ(follower.words()[3].range, (ScriptFollower::Range{18, 6}));
}

// A repeat is recognised regardless of case and the first spelling is kept, so "prompter" adds
// nothing after "Prompter".
TEST(ScriptFollower, HintsAreTheFirstHundredDistinctLongWords) {
    EXPECT_EQ(ScriptFollower::hints("Prompter ve prompter, Mac'inde kalır; anlatmak"),
              (std::vector<std::string>{"Prompter", "kalır", "anlatmak"}));
    // Numbered words are all distinct, so 120 of them overrun the limit and the list must end at
    // number 99.
    std::string script;
    for (int i = 0; i < 120; ++i) script += "uzunkelime" + std::to_string(i) + " ";
    const auto hints = ScriptFollower::hints(script);
    ASSERT_EQ(hints.size(), 100u);
    EXPECT_EQ(hints.front(), "uzunkelime0");
    EXPECT_EQ(hints.back(), "uzunkelime99");
}

}  // namespace
