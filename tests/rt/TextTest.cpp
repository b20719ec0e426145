/*
 * Checks the Unicode helpers for folding, casing, comparison, graphemes, character classes,
 * normalisation, encoding, trimming and regular expressions. Many tests walk a table of named rows
 * and put the name in the failure message, so a new case usually takes one more row. Text is held
 * as UTF-8, so string sizes and match offsets count bytes unless a check asks for UTF-16 units or
 * graphemes. Several helpers take an optional locale, and the Turkish pairs I/ı and İ/i are where
 * the choice shows most.
 */
#include "rt/Text.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;

// Shared by the tables that map one input string to one expected string.
struct Row {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(TextFolding, CaseAndDiacriticsInEnglish) {
    const Row rows[] = {
        {"cedilla", "Ş", "s"},
        {"umlaut", "Ö", "o"},
        {"dotted capital I loses its dot", "İ", "i"},
        {"plain capital I", "I", "i"},
        {"dotless i is kept", "ı", "ı"},
        {"Turkish word", "IŞIK", "isik"},
        {"sharp s folds to ss", "Straße", "strasse"},
        {"precomposed accent", "Café", "cafe"},
        {"decomposed accent", "Cafe\u0301", "cafe"},
        {"letters without decomposition stay", "Øresund", "øresund"},
        {"several diacritics", "ÇĞÜ ÂÎÛ", "cgu aiu"},
        {"punctuation stays", "Mac'inde", "mac'inde"},
        {"Hangul syllables survive decomposition", "한국", "한국"},
        {"emoji stay", "👍🏽", "👍🏽"},
        {"phrase", "Ekran Görüntüsü", "ekran goruntusu"},
        {"empty", "", ""},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(rt::foldCaseAndDiacritics(r.input), r.expected) << r.name;
    }
}

TEST(TextFolding, TurkishLocaleFoldsCapitalIToDotless) {
    EXPECT_EQ(rt::foldCaseAndDiacritics("IŞIK", "tr"), "ısık");
    EXPECT_EQ(rt::foldCaseAndDiacritics("İstanbul", "tr_TR"), "istanbul");
    EXPECT_EQ(rt::foldCaseAndDiacritics("I", "az"), "ı");
}

// The Turkish rules apply to whatever they are given, English words included: TIMER 5 becomes
// tımer 5. Code that looks for English keywords after this step has to allow for that.
TEST(TextCasing, TurkishRules) {
    const Row lower[] = {
        {"capital I becomes dotless", "I", "ı"},
        {"dotted capital becomes plain i", "İ", "i"},
        {"small letters stay", "iı", "iı"},
        {"English word typed in capitals", "TIMER 5", "tımer 5"},
        {"weekday in capitals", "FRIDAY", "frıday"},
        {"Turkish word", "ZAMANLAYICI", "zamanlayıcı"},
        {"İ before a combining dot", "İSTANBUL", "istanbul"},
    };
    for (const auto& r : lower) EXPECT_EQ(rt::turkishLowercased(r.input), r.expected) << r.name;

    const Row upper[] = {
        {"i gets its dot", "i", "İ"},
        {"dotless i becomes plain I", "ı", "I"},
        {"word", "istanbul ılık", "İSTANBUL ILIK"},
    };
    for (const auto& r : upper) EXPECT_EQ(rt::turkishUppercased(r.input), r.expected) << r.name;
}

TEST(TextCasing, LocaleIndependentAndOtherLocales) {
    EXPECT_EQ(rt::uppercased("Bildirimler"), "BILDIRIMLER") << "no Turkish dotted capital";
    EXPECT_EQ(rt::lowercased("I"), "i");
    EXPECT_EQ(rt::lowercased("İ"), "i\u0307") << "root keeps the dot as a combining mark";
    // One letter becomes two, so the result has seven letters for six, even though both strings
    // happen to take seven bytes in UTF-8.
    EXPECT_EQ(rt::uppercased("straße"), "STRASSE");
    // Σ becomes ς at the end of a word and σ elsewhere, so lowercasing needs the surrounding text
    // and cannot work on one character at a time.
    EXPECT_EQ(rt::lowercased("ΟΔΟΣ", "el"), "οδος") << "final sigma";
    EXPECT_EQ(rt::uppercased("i", "en_US"), "I");
}

// Everything after the first character is kept as typed, so aBC gives ABC and not Abc. A combining
// mark stays with its base letter, and the locale decides whether i becomes İ or I.
TEST(TextCasing, UppercasedFirstCharacter) {
    struct Case {
        const char* name;
        std::string input, locale, expected;
    };
    const Case cases[] = {
        {"Turkish title", "diş hekimi", "tr_TR", "Diş hekimi"},
        {"Turkish dotted capital", "istanbul", "tr_TR", "İstanbul"},
        {"English capital", "istanbul", "en_US", "Istanbul"},
        {"first character with a combining mark", "e\u0301clair", "en_US", "E\u0301clair"},
        {"rest unchanged", "aBC", "", "ABC"},
        {"not a letter", "5 dk", "", "5 dk"},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rt::uppercasedFirst(c.input, c.locale), c.expected) << c.name;
}

// Case and diacritics are ignored on both sides, and SS is found in Straße because ß folds to ss.
// A search text that is empty, or becomes empty once folded, matches nothing, unlike
// std::string::find, which finds an empty string at 0.
TEST(TextComparison, LocalizedStandardContains) {
    EXPECT_TRUE(rt::localizedStandardContains("Ekran Görüntüsü", "goruntu"));
    EXPECT_TRUE(rt::localizedStandardContains("Straße", "SS"));
    EXPECT_TRUE(rt::localizedStandardContains("Notes.txt", "NOTES"));
    EXPECT_FALSE(rt::localizedStandardContains("abc", "abd"));
    EXPECT_FALSE(rt::localizedStandardContains("abc", ""));
    EXPECT_FALSE(rt::localizedStandardContains("abc", "\u0301")) << "folds to nothing";
}

TEST(TextComparison, LocalizedStandardCompareOrdersForPeople) {
    std::vector<std::string> names = {"Font 10", "font 2", "Ärger", "Zebra",
                                      "alpha",   "Font 2", "Beta"};
    // Digit runs compare as numbers, which puts Font 2 ahead of Font 10, and Ä sorts among the A
    // words. Case only settles ties, so font 2 comes just before Font 2 and the two never compare
    // equal.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return rt::localizedStandardCompare(a, b) < 0;
    });
    EXPECT_THAT(names,
                ElementsAre("alpha", "Ärger", "Beta", "font 2", "Font 2", "Font 10", "Zebra"));
    EXPECT_EQ(rt::localizedStandardCompare("same", "same"), 0);
    EXPECT_NE(rt::localizedStandardCompare("Mouse", "mouse"), 0);
}

// Neither bytes nor code points are counted. The family is five code points, three people and two
// joiners, yet counts as 1, and each flag is a pair of regional indicators, so four of them make
// 2.
TEST(TextGraphemes, CountsWhatPeopleSeeAsCharacters) {
    struct Case {
        const char* name;
        std::string text;
        size_t count;
    };
    // The literal in the last row is split after \xFF because a hex escape takes in every hex
    // digit that follows, and b is one.
    const Case cases[] = {
        {"empty", "", 0},
        {"ASCII", "abc", 3},
        {"Turkish letters", "ışık", 4},
        {"letter and combining accent", "e\u0301", 1},
        {"two combining marks", "a\u0301\u0323", 1},
        {"family joined with zero-width joiners", "👨‍👩‍👧", 1},
        {"flag", "🇹🇷", 1},
        {"two flags", "🇹🇷🇺🇸", 2},
        {"skin tone modifier", "👍🏽", 1},
        {"CR LF", "\r\n", 1},
        {"mixed", "é👨‍👩‍👧🇹🇷a", 4},
        {"invalid byte counts as one",
         "a\xFF"
         "b",
         3},
    };
    for (const auto& c : cases) EXPECT_EQ(rt::graphemeCount(c.text), c.count) << c.name;
}

// The text holds four characters, so a limit of 4 or 100 returns all of it, and a limit of 0
// returns an empty string.
TEST(TextGraphemes, PrefixNeverSplitsACharacter) {
    const std::string text = "e\u0301👨‍👩‍👧🇹🇷a";
    EXPECT_EQ(rt::graphemePrefix(text, 0), "");
    EXPECT_EQ(rt::graphemePrefix(text, 1), "e\u0301");
    EXPECT_EQ(rt::graphemePrefix(text, 2), "e\u0301👨‍👩‍👧");
    EXPECT_EQ(rt::graphemePrefix(text, 4), text);
    EXPECT_EQ(rt::graphemePrefix(text, 100), text);
    EXPECT_THAT(rt::graphemes(text), ElementsAre("e\u0301", "👨‍👩‍👧", "🇹🇷", "a"));
    EXPECT_TRUE(rt::graphemes("").empty());
}

// In these rows every newline is also whitespace, while letter, mark and number exclude one
// another. Number reaches beyond decimal digits to Roman numerals and fractions, so a true
// isNumber does not mean the character can be parsed as 0 to 9.
TEST(TextCodePoints, Classes) {
    struct Case {
        const char* name;
        char32_t c;
        bool letter, mark, number, whitespace, newline;
    };
    const Case cases[] = {
        {"ASCII letter", U'a', true, false, false, false, false},
        {"Turkish letter", U'ş', true, false, false, false, false},
        {"dotless i", U'ı', true, false, false, false, false},
        {"CJK", U'漢', true, false, false, false, false},
        {"digit", U'5', false, false, true, false, false},
        {"Arabic-Indic digit", U'\u0663', false, false, true, false, false},
        {"Roman numeral", U'\u216B', false, false, true, false, false},
        {"vulgar fraction", U'½', false, false, true, false, false},
        {"combining acute", U'\u0301', false, true, false, false, false},
        {"space", U' ', false, false, false, true, false},
        {"tab", U'\t', false, false, false, true, false},
        {"line feed", U'\n', false, false, false, true, true},
        {"no-break space", U'\u00A0', false, false, false, true, false},
        {"ideographic space", U'\u3000', false, false, false, true, false},
        {"line separator", U'\u2028', false, false, false, true, true},
        {"next line", U'\u0085', false, false, false, true, true},
        {"hyphen", U'-', false, false, false, false, false},
        {"apostrophe", U'’', false, false, false, false, false},
        {"emoji", U'😀', false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure of any of the five checks below, which carry no message of
        // their own.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rt::isLetter(c.c), c.letter);
        EXPECT_EQ(rt::isMark(c.c), c.mark);
        EXPECT_EQ(rt::isNumber(c.c), c.number);
        EXPECT_EQ(rt::isWhitespace(c.c), c.whitespace);
        EXPECT_EQ(rt::isNewline(c.c), c.newline);
    }
}

// NFC joins a base with its marks where a precomposed form exists, and three Hangul jamo into one
// syllable. It also swaps the Angstrom sign for the letter Å, so text can change even when it
// holds no combining mark.
TEST(TextNormalisation, Nfc) {
    EXPECT_EQ(rt::nfc("e\u0301"), "é");
    EXPECT_EQ(rt::nfc("A\u030A"), "\u00C5");
    EXPECT_EQ(rt::nfc("\u212B"), "\u00C5") << "Angstrom sign";
    EXPECT_EQ(rt::nfc("\u1100\u1161\u11A8"), "각");
    EXPECT_EQ(rt::nfc("already é"), "already é");
    EXPECT_NE(rt::nfc("ﬁ"), "fi") << "compatibility forms are not canonical";
}

// The number of replacements depends on how far a sequence was valid. E2 82 correctly starts a
// three-byte character and yields one, but ED A0 and F4 90 already go wrong at the second byte, so
// each byte is replaced separately, giving three and four.
TEST(TextEncoding, InvalidUtf8BecomesReplacementCharacters) {
    const std::string fffd = "\uFFFD";
    const Row rows[] = {
        {"valid stays", "aş😀", "aş😀"},
        {"stray byte",
         "a\xFF"
         "b",
         "a" + fffd + "b"},
        {"lone continuation", "\x80", fffd},
        {"truncated two-byte", "\xC3", fffd},
        {"truncated three-byte is one replacement", "\xE2\x82", fffd},
        {"truncated sequence before ASCII",
         "\xE2\x82"
         "a",
         fffd + "a"},
        {"overlong", "\xC0\xAF", fffd + fffd},
        {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
        {"a real U+FFFD stays", fffd, fffd},
    };
    for (const auto& r : rows) EXPECT_EQ(rt::toValidUtf8(r.input), r.expected) << r.name;
}

TEST(TextEncoding, Utf16AndUtf32RoundTrips) {
    const std::string text = "aş😀é";
    EXPECT_EQ(rt::utf8ToUtf16(text), u"aş😀é");
    EXPECT_EQ(rt::utf16ToUtf8(u"aş😀é"), text);
    EXPECT_EQ(rt::utf8ToUtf32(text), U"aş😀é");
    EXPECT_EQ(rt::utf32ToUtf8(U"aş😀é"), text);
    // a, ş and é take one unit each and the emoji takes a surrogate pair, which makes 5.
    EXPECT_EQ(rt::utf16Length(text), 5u);
    EXPECT_EQ(rt::utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx")
        << "unpaired surrogate";
    // 0x110000 is one past the last Unicode code point, so it has no UTF-8 form.
    EXPECT_EQ(rt::utf32ToUtf8(std::u32string(1, char32_t(0x110000))), "\uFFFD");
}

TEST(TextTrimming, WhitespaceAndNewlines) {
    const Row all[] = {
        {"blanks and breaks", "  a b \n\t", "a b"},
        {"no-break and ideographic spaces", "\u00A0x\u3000", "x"},
        {"line separator and next line", "\u2028x\u0085", "x"},
        {"only white space", " \n ", ""},
        {"inner white space stays", "a \n b", "a \n b"},
    };
    for (const auto& r : all) EXPECT_EQ(rt::trimmed(r.input), r.expected) << r.name;

    // trimmedBlanks stops at the first line break from either end. In " \ta\n " the last space
    // goes but the break before it stays, leaving "a\n", and a string that begins and ends with
    // breaks is unchanged.
    const Row blanks[] = {
        {"line breaks stay", "\n a \t\n", "\n a \t\n"},
        {"blanks around a break", " \ta\n ", "a\n"},
        {"no-break space is a blank", "\u00A0a\u00A0", "a"},
    };
    for (const auto& r : blanks) EXPECT_EQ(rt::trimmedBlanks(r.input), r.expected) << r.name;
}

TEST(TextRegex, CaseInsensitiveFirstMatchWithGroupsAndOffsets) {
    auto re = rt::Regex::compile(R"(zoom\.us/j/(\d+))", rt::Regex::caseInsensitive);
    ASSERT_TRUE(re);
    const std::string text = "Katıl: https://ZOOM.us/j/123?pwd=x";
    auto m = re->firstMatch(text);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(), "ZOOM.us/j/123");
    EXPECT_EQ(m->str(1), "123");
    // Group 0 is the whole match, given as a half-open byte range: end is the offset of the
    // question mark just after the last digit.
    EXPECT_EQ(m->groups[0].begin, text.find("ZOOM"));
    EXPECT_EQ(m->groups[0].end, text.find("?"));
    // "ı" is two bytes but one UTF-16 unit.
    EXPECT_EQ(m->groups[0].utf16Begin, text.find("ZOOM") - 1);
    EXPECT_EQ(m->groups[0].utf16Length, 13u);

    auto strict = rt::Regex::compile(R"(zoom\.us)");
    EXPECT_FALSE(strict->firstMatch(text));
}

TEST(TextRegex, AllMatchesOfLettersAndApostrophes) {
    // A word is a run of letters and numbers, with further letters allowed after a straight or
    // curly apostrophe. That keeps Mac’inde whole, while the comma and the emoji act as
    // separators.
    auto re = rt::Regex::compile(R"([\p{L}\p{N}]+(?:['’][\p{L}]+)*)");
    ASSERT_TRUE(re);
    const std::string text = "Mac’inde 3 kez, İyi 😀x";
    auto ms = re->allMatches(text);
    std::vector<std::string> words;
    for (const auto& m : ms) words.push_back(m.str());
    EXPECT_THAT(words, ElementsAre("Mac’inde", "3", "kez", "İyi", "x"));
    const auto& x = ms.back().groups[0];
    EXPECT_EQ(x.begin, text.size() - 1);
    EXPECT_EQ(x.utf16Begin, rt::utf16Length(text) - 1) << "the emoji counts as two units";
    EXPECT_EQ(x.utf16Length, 1u);
}

TEST(TextRegex, WholeMatchAndOptionalGroups) {
    // Group 1 is a number of one to three digits and group 2 an optional unit. The leading timer
    // word sits in a non-capturing group and so does not shift these indexes.
    auto re = rt::Regex::compile(
        R"(^(?:zamanlay[ıi]c[ıi]|timer)?\s*(\d{1,3})\s*(dk|dakika|min|minute|minutes|m|sn|saniye|s|sec|seconds|saat|sa|h|hour|hours)?$)");
    ASSERT_TRUE(re);
    auto m = re->wholeMatch("zamanlayıcı 5 dk");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->str(1), "5");
    EXPECT_EQ(m->str(2), "dk");

    auto bare = re->wholeMatch("45");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->has(1));
    EXPECT_FALSE(bare->has(2));
    // A group that took no part in the match keeps its place in groups, so index 2 can be read
    // here and is just marked unmatched.
    EXPECT_FALSE(bare->groups[2].matched);

    EXPECT_FALSE(re->wholeMatch("tımer 5")) << "Turkish-lowered English is no timer word";

    auto word = rt::Regex::compile(R"(\d+)");
    EXPECT_TRUE(word->firstMatch("a 12 b"));
    // wholeMatch needs the pattern to cover the entire input, even when, as here, the pattern has
    // no anchors of its own.
    EXPECT_FALSE(word->wholeMatch("a 12 b"));
}

TEST(TextRegex, OptionsAndReplacement) {
    auto lazy = rt::Regex::compile(R"(<b>(.*?)</b>)");
    auto dotAll = rt::Regex::compile(R"(<b>(.*?)</b>)", rt::Regex::dotMatchesLineSeparators);
    EXPECT_FALSE(lazy->firstMatch("<b>a\nb</b>"));
    ASSERT_TRUE(dotAll->firstMatch("<b>a\nb</b>"));
    // The lazy .*? ends at the first closing tag, so the capture does not run on into the second
    // pair.
    EXPECT_EQ(dotAll->firstMatch("<b>a\nb</b> <b>c</b>")->str(1), "a\nb");

    auto lines = rt::Regex::compile("^x$", rt::Regex::anchorsMatchLines);
    EXPECT_EQ(lines->allMatches("x\ny\nx").size(), 2u);

    // The leading \s* removes the space before each bracket too, which leaves "Song" without
    // trailing blanks. Opening and closing kinds need not agree, so "(kinds]" is removed as well.
    auto brackets = rt::Regex::compile(R"(\s*[\(\[][^\)\]]*[\)\]])");
    EXPECT_EQ(brackets->replaceAll("Song (Live) [Remastered 2011]", ""), "Song");
    EXPECT_EQ(brackets->replaceAll("Mixed (kinds]", ""), "Mixed");

    auto swap = rt::Regex::compile(R"((\w+)@(\w+))");
    // In the replacement $1 and $2 insert groups, and a backslash makes the next dollar sign
    // literal: a@b turns into b$a.
    EXPECT_EQ(swap->replaceAll("a@b c@d", "$2\\$$1"), "b$a d$c");
}

TEST(TextRegex, BadPatternsAndBadInput) {
    std::string error;
    // A pattern that does not compile gives a result that tests false, and the reason is written
    // to the string passed in. The next call leaves that argument out.
    EXPECT_FALSE(rt::Regex::compile("(unclosed", rt::Regex::none, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(rt::Regex::compile("[z-a]"));

    auto any = rt::Regex::compile(".");
    // The invalid byte is matched as one U+FFFD, so str() returns the three-byte replacement and
    // not the byte that was passed in.
    auto ms = any->allMatches("a\xFF");
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[1].str(), "\uFFFD");
    EXPECT_TRUE(any->allMatches("").empty());
}

// Four threads match through one compiled pattern without a lock. Each looks up 200 numbers of its
// own, from t * 1000 upwards, so a result mixed up between threads would fail the comparison and
// leave the total below 800.
TEST(TextRegex, SharedBetweenThreads) {
    auto re = rt::Regex::compile(R"(\d+)");
    ASSERT_TRUE(re);
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                auto m = re->firstMatch("n" + std::to_string(t * 1000 + i));
                if (m && m->str() == std::to_string(t * 1000 + i)) ++found;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(found.load(), 800);
}

}  // namespace
