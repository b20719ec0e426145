/*
 * Folds, cuts, classifies and parses UTF-8 text for matching and for reading typed phrases,
 * largely as thin layers over the rt helpers. Several functions test for ASCII first and then work
 * on the bytes directly, without decoding. Folding of other text goes through one per-thread cache
 * in foldEnglish, which foldForMatch and standardContains share; foldForMatch adds its own step
 * for the dotless ı on top of the cached result.
 */
#include "tools/SearchText.h"

#include <algorithm>
#include <unordered_map>

#include "rt/LocaleFormat.h"
#include "rt/Text.h"

namespace tools::searchtext {
namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char32_t firstCodePoint(std::string_view s) {
    if (s.empty()) return 0xFFFFFFFF;
    if (static_cast<unsigned char>(s[0]) < 0x80) return static_cast<unsigned char>(s[0]);
    // Four bytes hold the longest UTF-8 sequence. The cut may split a later character, but only
    // the first code point is used.
    std::u32string u = rt::utf8ToUtf32(s.substr(0, std::min<size_t>(s.size(), 4)));
    return u.empty() ? 0xFFFD : u[0];
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Case and diacritics folded in "en". Every keystroke folds every candidate
// (application names, pane keywords, clipboard texts) again, and those texts
// rarely change: ASCII is folded directly, other texts are remembered per
// thread (the memory is dropped whole when it grows large).
std::string foldEnglish(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    thread_local std::unordered_map<std::string, std::string> remembered;
    std::string key(text);
    if (auto it = remembered.find(key); it != remembered.end()) return it->second;
    // The cache is emptied before the insertion, so the new entry survives. Results are returned
    // as copies, which a later clear cannot invalidate.
    if (remembered.size() >= 8192) remembered.clear();
    std::string folded = rt::foldCaseAndDiacritics(text, "en");
    remembered.emplace(std::move(key), folded);
    return folded;
}

}  // namespace

std::string foldForMatch(std::string_view text) {
    // ASCII text cannot contain ı, so the replacement below is needed only for other text.
    if (isAscii(text)) return asciiLowercased(text);
    return replaceAll(foldEnglish(text), "\xC4\xB1", "i");  // ı stays after folding
}

std::string lowerTurkish(std::string_view text) { return rt::turkishLowercased(text); }

std::string upperFirst(std::string_view text, const char* locale) { return rt::uppercasedFirst(text, locale); }

std::vector<std::string> graphemes(std::string_view text) {
    if (!isAscii(text)) return rt::graphemes(text);
    std::vector<std::string> out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {  // CR LF is one character
            out.emplace_back("\r\n");
            ++i;
        } else {
            out.emplace_back(1, text[i]);
        }
    }
    return out;
}

size_t characterCount(std::string_view text) {
    if (!isAscii(text)) return rt::graphemeCount(text);
    size_t n = text.size();
    // Comparing i + 1 with the size, rather than i with size - 1, keeps empty text from wrapping
    // around. "a\r\nb" has 4 bytes and counts as 3 characters.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') --n;
    }
    return n;
}

bool isNumberCharacter(std::string_view character) {
    // A one-byte character is decided here without decoding; longer ones go by their first code
    // point.
    if (character.size() == 1) return character[0] >= '0' && character[0] <= '9';
    return !character.empty() && rt::isNumber(firstCodePoint(character));
}

bool isLetterCharacter(std::string_view character) {
    if (character.size() == 1) {
        char c = character[0];
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
    return !character.empty() && rt::isLetter(firstCodePoint(character));
}

bool isWhitespaceCharacter(std::string_view character) {
    // A CR LF cluster counts as white space through its CR.
    return !character.empty() && rt::isWhitespace(firstCodePoint(character));
}

bool standardContains(std::string_view haystack, std::string_view needle) {
    // This uses foldEnglish, not foldForMatch, so ı stays distinct from i: "isik" is not found in
    // "Işık" spelled with a dotless ı inside.
    const std::string n = foldEnglish(needle);
    // Tested after folding, because find would report an empty string at position 0 of any
    // haystack.
    if (n.empty()) return false;
    return foldEnglish(haystack).find(n) != std::string::npos;
}

std::string trim(std::string_view text, bool includeNewlines) {
    return includeNewlines ? rt::trimmed(text) : rt::trimmedBlanks(text);
}

std::vector<std::string> splitWhitespace(std::string_view text) {
    std::vector<std::string> out;
    // The text is decoded first because some white space, such as U+00A0, takes several bytes in
    // UTF-8.
    std::u32string u = rt::utf8ToUtf32(text);
    std::u32string word;
    for (char32_t c : u) {
        if (rt::isWhitespace(c)) {
            // An empty word means leading or repeated white space, which yields no entry.
            if (!word.empty()) out.push_back(rt::utf32ToUtf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // The last word has no white space after it to push it out.
    if (!word.empty()) out.push_back(rt::utf32ToUtf8(word));
    return out;
}

std::string replaceAll(std::string_view text, std::string_view find, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // An empty find would never advance from and loop forever, hence the check. The search resumes
    // after each match in the source text, so inserted text is not searched again.
    for (size_t at = text.find(find); !find.empty() && at != std::string_view::npos; at = text.find(find, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + find.size();
    }
    out.append(text.substr(from));
    return out;
}

std::string stripApostropheSuffix(std::string_view word) {
    static constexpr std::string_view typographic = "\xE2\x80\x99";  // U+2019
    // npos is the largest size_t, so min picks the apostrophe that exists when the other kind is
    // absent. "Ankara'da" gives "Ankara"; a word that begins with an apostrophe is returned whole.
    size_t cut = std::min(word.find('\''), word.find(typographic));
    if (cut == std::string_view::npos || cut == 0) return std::string(word);
    return std::string(word.substr(0, cut));
}

struct WholeMatch::Impl {
    std::optional<rt::Regex> regex;
};

WholeMatch::WholeMatch(const char* pattern) : impl_(std::make_unique<Impl>()) {
    // A pattern that does not compile leaves regex empty, and match then returns nothing for every
    // text.
    impl_->regex = rt::Regex::compile(pattern);
}

// Defined here because unique_ptr needs the complete Impl to destroy it.
WholeMatch::~WholeMatch() = default;

std::optional<WholeMatch::Groups> WholeMatch::match(std::string_view text) const {
    if (!impl_->regex) return std::nullopt;
    // The first match of a pattern anchored with ^ and $, as the platform's
    // regular expressions find it ($ also before a final line break).
    auto m = impl_->regex->firstMatch(text);
    if (!m) return std::nullopt;
    Groups groups;
    // Group 0 is the whole match and is left out, so groups[0] is capture group 1. A group that
    // took no part keeps its place as an absent entry, so the positions stay fixed: the timer
    // pattern gives {"5", absent} for "timer 5".
    for (size_t g = 1; g < m->groups.size(); ++g) {
        if (m->groups[g].matched) groups.emplace_back(m->groups[g].text);
        else groups.emplace_back(std::nullopt);
    }
    return groups;
}

std::optional<long long> parseInteger(std::string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // A lone sign or empty text has no digits and is not a number.
    if (i == text.size()) return std::nullopt;
    unsigned long long value = 0;
    constexpr unsigned long long limit = 9223372036854775807ULL;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
        if (value > limit + (negative ? 1 : 0)) return std::nullopt;
    }
    // The magnitude of the smallest long long does not fit the type, so that value is built as
    // -limit - 1 instead of by negation.
    if (negative) return value == limit + 1 ? -static_cast<long long>(limit) - 1 : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

std::optional<double> parseDouble(std::string_view text) {
    // Only sign, digits and one "." reach here from the search sources; the
    // check keeps exponents and words ("inf") out whatever the caller sends.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = false;
    int dots = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') digits = true;
        else if (c == '.') ++dots;
        else return std::nullopt;
    }
    // This turns away "-", "." and "1.2.3" before the runtime parser sees them.
    if (!digits || dots > 1) return std::nullopt;
    return rt::parseDouble(text);
}

}  // namespace tools::searchtext
