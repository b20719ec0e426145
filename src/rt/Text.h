#pragma once
// Text helpers over ICU: the one place for folding, casing, grapheme
// clusters, character classes, normalisation, encodings and regular
// expressions.
//
// Conventions:
// - Text is UTF-8 in `std::string`. Input that is not valid UTF-8 is read
//   with each bad sequence standing for U+FFFD; results are valid UTF-8.
// - A "character" is an extended grapheme cluster (what a user sees as one
//   character: "e" + combining acute, a flag, a family emoji). A "code
//   point" / "scalar" is one Unicode scalar value.
// - A locale is an identifier such as "en", "en_US", "tr" or "tr_TR"; the
//   empty string means the locale-independent root rules.
// - Every function is pure and may be called from any thread; `Regex`
//   objects are immutable and may be shared between threads.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// ---- Folding and casing ----------------------------------------------------

// Case- and diacritic-insensitive form, as a comparison key: full case
// folding (so "ß" becomes "ss", "İ" becomes "i"), then every nonspacing mark
// of the canonical decomposition dropped ("Ş" -> "s", "é" -> "e"), then NFC.
// Letters without a decomposition keep their shape: "ı" stays "ı", "ø"
// stays "ø". With a Turkish or Azeri locale, "I" folds to "ı" instead of "i".
std::string foldCaseAndDiacritics(std::string_view text, std::string_view locale = "en");

// Case mapping in a locale ("" = locale-independent): in "tr", "I" -> "ı"
// and "İ" -> "i" when lowering, "i" -> "İ" and "ı" -> "I" when raising.
std::string lowercased(std::string_view text, std::string_view locale = "");
std::string uppercased(std::string_view text, std::string_view locale = "");
inline std::string turkishLowercased(std::string_view text) {
    return lowercased(text, "tr");
}
inline std::string turkishUppercased(std::string_view text) {
    return uppercased(text, "tr");
}
// The first character upper-cased in the locale, the rest unchanged.
std::string uppercasedFirst(std::string_view text, std::string_view locale = "");

// Case- and diacritic-insensitive containment in the locale; an empty
// `part` is contained nowhere.
bool localizedStandardContains(std::string_view text, std::string_view part,
                               std::string_view locale = "");
// Order for lists shown to people: by the locale's collation, case only
// deciding between otherwise equal texts, digit runs compared by value
// ("file2" < "file10"). Returns <0, 0 or >0.
int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale = "");

// ---- Characters (grapheme clusters) -----------------------------------------

size_t graphemeCount(std::string_view text);
// The first `count` characters (all of the text when it has fewer).
std::string graphemePrefix(std::string_view text, size_t count);
// The text split into its characters.
std::vector<std::string> graphemes(std::string_view text);

// ---- Code points --------------------------------------------------------------

bool isLetter(char32_t c);      // general category L*
bool isMark(char32_t c);        // general category M*
bool isNumber(char32_t c);      // general category N*
bool isWhitespace(char32_t c);  // White_Space: blanks, tabs and line breaks
bool isNewline(char32_t c);     // U+000A..U+000D, U+0085, U+2028, U+2029

// ---- Normalisation and encodings -----------------------------------------------

std::string nfc(std::string_view text);

// Well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// Valid UTF-8: each ill-formed sequence becomes U+FFFD.
std::string toValidUtf8(std::string_view bytes);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);  // unpaired surrogates become U+FFFD
std::u32string utf8ToUtf32(std::string_view text);
std::string utf32ToUtf8(std::u32string_view text);  // invalid scalars become U+FFFD
// Length of the text in UTF-16 code units (the unit of platform text ranges).
size_t utf16Length(std::string_view text);

// ---- Trimming ----------------------------------------------------------------------

// Without leading and trailing white space, line breaks included.
std::string trimmed(std::string_view text);
// Without leading and trailing blanks and tabs; line breaks stay.
std::string trimmedBlanks(std::string_view text);

// ---- Regular expressions ---------------------------------------------------------

// One group of a match. Offsets are in the UTF-8 text, with the same range
// in UTF-16 code units beside it.
struct RegexGroup {
    bool matched = false;  // false for an optional group that took no part
    std::string text;
    size_t begin = 0, end = 0;               // UTF-8 byte offsets
    size_t utf16Begin = 0, utf16Length = 0;  // UTF-16 code units
};

struct RegexMatch {
    std::vector<RegexGroup> groups;  // [0] is the whole match
    const std::string& str(size_t group = 0) const { return groups.at(group).text; }
    bool has(size_t group) const { return group < groups.size() && groups[group].matched; }
};

// ICU regular expressions (Perl-like syntax with \p{L}, \d, \s, lazy
// quantifiers, look-around). Matching works on code points.
class Regex {
public:
    enum Option : unsigned {
        none = 0,
        caseInsensitive = 1u << 0,
        dotMatchesLineSeparators = 1u << 1,
        anchorsMatchLines = 1u << 2,  // ^ and $ at every line
    };

    // Nothing when the pattern does not compile, with ICU's reason in `*error`.
    static std::optional<Regex> compile(std::string_view pattern, unsigned options = none,
                                        std::string* error = nullptr);

    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    // A match only when the pattern covers the whole text.
    std::optional<RegexMatch> wholeMatch(std::string_view text) const;
    // Every match replaced by `replacement`, in which "$1" names a group and
    // "\$" is a dollar sign.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> c) : compiled_(std::move(c)) {}
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace rt
