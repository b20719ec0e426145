#pragma once
// The text operations the search sources share, on top of the runtime's text
// helpers: folding for matching, Turkish lower-casing of typed phrases,
// characters as grapheme clusters, character classes, and regular
// expressions with ICU's Unicode semantics. ASCII text, the common case on
// every keystroke, takes short paths that give the same results.
//
// All functions take and return UTF-8; invalid UTF-8 reads as U+FFFD, so no
// input makes them fail. They keep no state and may be called from any
// thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tools::searchtext {

// Case and diacritics folded as in the "en" locale, then the dotless "ı"
// (which folding keeps) turned into "i": "Işık" and "ISIK" both give "isik".
std::string foldForMatch(std::string_view text);

// Lower-cased with the Turkish rules: "I" gives "ı", "İ" gives "i".
std::string lowerTurkish(std::string_view text);

// The first character upper-cased with the rules of `locale`, the rest as is.
std::string upperFirst(std::string_view text, const char* locale);

// The extended grapheme clusters of the text, in order.
std::vector<std::string> graphemes(std::string_view text);

// Character classes, read from the first code point of a grapheme cluster.
bool isNumberCharacter(std::string_view character);  // any Unicode numeric type
bool isLetterCharacter(std::string_view character);  // Unicode Alphabetic
bool isWhitespaceCharacter(std::string_view character);  // Unicode White_Space

// The number of grapheme clusters.
size_t characterCount(std::string_view text);

// Case- and diacritic-insensitive containment, as a person searching a list
// expects ("ozet" is found in "Özet"). An empty needle is never contained.
bool standardContains(std::string_view haystack, std::string_view needle);

// Trimming and splitting at Unicode white space (`includeNewlines` false
// keeps line breaks: trims only horizontal space).
std::string trim(std::string_view text, bool includeNewlines = true);
std::vector<std::string> splitWhitespace(std::string_view text);

// Every occurrence of `find` (not empty) replaced by `with`, left to right.
std::string replaceAll(std::string_view text, std::string_view find, std::string_view with);

// "Cut a case ending": the part before the first apostrophe (ASCII or
// U+2019) when at least one character precedes it; the word itself otherwise.
std::string stripApostropheSuffix(std::string_view word);

// A regular expression applied to the whole text (with its own ^ and $), ICU
// syntax and semantics: \d and \s are Unicode classes, and $ also matches
// before a final line terminator.
class WholeMatch {
public:
    explicit WholeMatch(const char* pattern);
    ~WholeMatch();
    WholeMatch(const WholeMatch&) = delete;
    WholeMatch& operator=(const WholeMatch&) = delete;

    // The capture groups 1...n of the first match, each absent when it did
    // not take part; nothing when the text does not match.
    using Groups = std::vector<std::optional<std::string>>;
    std::optional<Groups> match(std::string_view text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Parses a decimal integer written in ASCII digits (an optional leading "-"
// or "+"), as the platform's integer initialiser from text does; nothing for
// anything else or on overflow.
std::optional<long long> parseInteger(std::string_view text);

// Parses a floating-point number the way the platform's Double-from-text
// does for the texts the search sources hand it (ASCII digits, one ".",
// optional sign); nothing when the text is not entirely a number.
std::optional<double> parseDouble(std::string_view text);

}  // namespace tools::searchtext
