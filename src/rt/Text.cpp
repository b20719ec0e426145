/*
 * Converts text between UTF-8, UTF-16, UTF-32 and ICU strings, and builds folding, collation,
 * character splitting, trimming and regular expressions on top. UTF-8 input is read by one decoder
 * that turns ill-formed bytes into U+FFFD, so the ICU calls work on well-formed text and results
 * come back as valid UTF-8. Case, normalization and regex work runs on an ICU string and is
 * converted back, whereas character boundaries are found directly on the UTF-8 bytes. The break
 * iterator and the collators are cached per thread; a compiled pattern is kept, and each search
 * makes its own matcher from it.
 */
#include "rt/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <map>

namespace rt {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8 code point by code point. An ill-formed sequence yields one
// U+FFFD for its maximal valid prefix (the Unicode recommended practice) and
// decoding resumes at the first byte that did not fit.
template <class F>
void decodeUtf8(std::string_view s, F&& emit) {
    // `emit` receives the code point and its half-open byte range [begin, end). The ranges follow
    // each other without gaps, which lets callers cut the input at them.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            emit(static_cast<char32_t>(b), i, i + 1);
            ++i;
            continue;
        }
        int need = 0;
        // These bounds apply to the second byte only; later bytes accept 0x80 to 0xBF. E0 needs at
        // least A0 and F0 at least 90, because lower values would be overlong forms of shorter
        // sequences.
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        // C0 and C1 are left out because they could only encode values below 0x80, which take one
        // byte.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
        } else {
            emit(kReplacement, i, i + 1);
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char c = j < n ? p[j] : 0;
            const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
            if (j >= n || c < l || c > h) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // On failure `j` stands at the byte that did not fit. For E2 82 41, the 82 fits and the 41
        // does not, so one U+FFFD covers the first two bytes and 41 is then decoded as "A". As `j`
        // is at least `i + 1`, the loop advances even when nothing fits.
        emit(ok ? cp : kReplacement, i, j);
        i = j;
    }
}

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates and values past U+10FFFF have no UTF-8 form, so replacing them here keeps the
    // output valid for any input. As an example of the split below, U+20AC gives E2 (top 4 bits),
    // 82 (middle 6) and AC (low 6).
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

icu::UnicodeString toIcu(std::string_view text) {
    icu::UnicodeString out;
    decodeUtf8(text, [&](char32_t c, size_t, size_t) { out.append(static_cast<UChar32>(c)); });
    return out;
}

std::string fromIcu(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

icu::Locale localeOf(std::string_view id) {
    if (id.empty()) return icu::Locale::getRoot();
    // The copy supplies the terminating null that a `string_view` does not promise.
    return icu::Locale(std::string(id).c_str());
}

bool isTurkic(std::string_view locale) {
    // Only the language part counts, so "tr" and "tr_TR" give the same answer.
    std::string lang(localeOf(locale).getLanguage());
    return lang == "tr" || lang == "az";
}

// Creating a break iterator is costly; each thread keeps one.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return made;
    }();
    return *it;
}

// Calls `onBoundary(byteOffset)` for each character end in valid UTF-8 text
// until it returns false.
template <class F>
void forEachCharacterEnd(const std::string& valid, F&& onBoundary) {
    // The iterator is shared by all calls on this thread, so `onBoundary` must not start another
    // walk: that would replace the text under this one.
    if (valid.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    // A UText over UTF-8 is indexed by bytes, so the boundaries come out as byte offsets and need
    // no mapping.
    UText* ut = utext_openUTF8(nullptr, valid.data(), static_cast<int64_t>(valid.size()), &status);
    if (U_FAILURE(status)) return;
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    if (U_SUCCESS(status)) {
        it.first();
        for (int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next()) {
            if (!onBoundary(static_cast<size_t>(end))) break;
        }
    }
    // Detach the iterator from the text before the text goes away.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    // The iterator keeps its own shallow clone of the UText, so `empty` can be closed right after;
    // the literal it points to lives as long as the program.
    it.setText(empty, status);
    utext_close(empty);
    utext_close(ut);
}

const icu::Normalizer2* nfcNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    // ICU owns this shared instance; it must not be deleted.
    return icu::Normalizer2::getNFCInstance(status);
}

const icu::Normalizer2* nfdNormalizer() {
    UErrorCode status = U_ZERO_ERROR;
    return icu::Normalizer2::getNFDInstance(status);
}

}  // namespace

// ---- Encodings ---------------------------------------------------------------

bool isValidUtf8(std::string_view s) {
    bool valid = true;
    decodeUtf8(s, [&](char32_t c, size_t b, size_t e) {
        // A decoded U+FFFD marks an error unless the input really spells that character. Length
        // alone cannot tell: a cut-off sequence such as F0 90 80 also spans three bytes, so the
        // bytes are compared too.
        if (c == kReplacement && !(e - b == 3 && s.substr(b, 3) == "\xEF\xBF\xBD")) valid = false;
    });
    return valid;
}

std::string toValidUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    // Repair can lengthen the text, as a single stray byte becomes the three bytes of U+FFFD; the
    // extra 8 leaves room for a few.
    out.reserve(bytes.size() + 8);
    decodeUtf8(bytes, [&](char32_t c, size_t, size_t) { appendUtf8(out, c); });
    return out;
}

std::u32string utf8ToUtf32(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    decodeUtf8(text, [&](char32_t c, size_t, size_t) { out.push_back(c); });
    return out;
}

std::string utf32ToUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    decodeUtf8(text, [&](char32_t c, size_t, size_t) {
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            // Splits the 20 bits left after the subtraction into two halves. U+1F600 leaves
            // 0xF600, whose upper ten bits 0x3D give D83D and lower ten bits 0x200 give DE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        }
    });
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a high surrogate with the low one right after it: D83D DE00 gives 0x10000 + 0xF400
        // + 0x200 = U+1F600. A surrogate without its partner falls to the next branch, and the
        // unit after it is still read on its own.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

size_t utf16Length(std::string_view text) {
    size_t n = 0;
    // Counts the units `utf8ToUtf16` would produce, including one for each U+FFFD put in place of
    // ill-formed bytes.
    decodeUtf8(text, [&](char32_t c, size_t, size_t) { n += c >= 0x10000 ? 2 : 1; });
    return n;
}

// ---- Folding and casing -------------------------------------------------------

std::string foldCaseAndDiacritics(std::string_view text, std::string_view locale) {
    icu::UnicodeString s = toIcu(text);
    // Turkic folding maps "I" to dotless "ı" and "İ" to "i"; the default maps "I" to "i". Texts
    // are comparable only when folded with the same choice.
    s.foldCase(isTurkic(locale) ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    // Decomposing splits a letter from its accents so that the loop can drop them: "É" folds to
    // "é", becomes "e" plus U+0301, and leaves "e". Letters without a decomposition, such as "ø",
    // stay as they are.
    icu::UnicodeString decomposed = nfdNormalizer()->normalize(s, status);
    if (U_FAILURE(status)) return fromIcu(s);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Only nonspacing marks go; spacing and enclosing marks are kept.
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
        i += U16_LENGTH(c);
    }
    // Composing again rejoins what decomposition split but the loop kept, such as Hangul
    // syllables.
    icu::UnicodeString composed = nfcNormalizer()->normalize(kept, status);
    return fromIcu(U_SUCCESS(status) ? composed : kept);
}

std::string lowercased(std::string_view text, std::string_view locale) {
    icu::UnicodeString s = toIcu(text);
    s.toLower(localeOf(locale));
    return fromIcu(s);
}

std::string uppercased(std::string_view text, std::string_view locale) {
    icu::UnicodeString s = toIcu(text);
    s.toUpper(localeOf(locale));
    return fromIcu(s);
}

std::string uppercasedFirst(std::string_view text, std::string_view locale) {
    std::string valid = toValidUtf8(text);
    size_t firstEnd = 0;
    // Stops at the first boundary, so a base letter is uppercased together with its combining
    // marks. For empty text there is no boundary and `firstEnd` stays 0. The result can grow, as
    // "ß" becomes "SS".
    forEachCharacterEnd(valid, [&](size_t end) {
        firstEnd = end;
        return false;
    });
    return uppercased(std::string_view(valid).substr(0, firstEnd), locale) + valid.substr(firstEnd);
}

bool localizedStandardContains(std::string_view text, std::string_view part,
                               std::string_view locale) {
    std::string needle = foldCaseAndDiacritics(part, locale);
    // Also catches a `part` made only of nonspacing marks, which folds to nothing.
    if (needle.empty()) return false;
    // A byte search is enough: both sides are valid UTF-8, where a match cannot begin in the
    // middle of a character.
    return foldCaseAndDiacritics(text, locale).find(needle) != std::string::npos;
}

int localizedStandardCompare(std::string_view a, std::string_view b, std::string_view locale) {
    // Collators are costly to build; each thread keeps one per locale.
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>, std::less<>> collators;
    // `std::less<>` lets the map be searched with the `string_view` itself; a key string is built
    // only on insertion.
    auto it = collators.find(locale);
    if (it == collators.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(localeOf(locale), status));
        // Without a collator the order falls back to plain bytes. Nothing is cached then, so the
        // next call tries again.
        if (U_FAILURE(status) || !c) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
        // Runs of digits compare by value, which puts "file2" before "file10".
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        c->setStrength(icu::Collator::TERTIARY);
        it = collators.emplace(std::string(locale), std::move(c)).first;
    }
    UErrorCode status = U_ZERO_ERROR;
    UCollationResult r = it->second->compare(toIcu(a), toIcu(b), status);
    if (r == UCOL_EQUAL) {
        // Texts the collation cannot tell apart still get a fixed order.
        std::string na = nfc(a), nb = nfc(b);
        return na < nb ? -1 : (na == nb ? 0 : 1);
    }
    return r == UCOL_LESS ? -1 : 1;
}

// ---- Characters ------------------------------------------------------------------

size_t graphemeCount(std::string_view text) {
    std::string valid = toValidUtf8(text);
    size_t count = 0;
    // Counts what a reader sees as characters: "e" plus U+0301 is one.
    forEachCharacterEnd(valid, [&](size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view text, size_t count) {
    std::string valid = toValidUtf8(text);
    if (count == 0) return {};
    size_t seen = 0, cut = valid.size();
    forEachCharacterEnd(valid, [&](size_t end) {
        // With `count` 2, the first boundary gives 1 < 2 and goes on, and the second sets the cut.
        // If the text has fewer characters, `cut` keeps its initial value and the whole text is
        // returned.
        if (++seen < count) return true;
        cut = end;
        return false;
    });
    valid.resize(cut);
    return valid;
}

std::vector<std::string> graphemes(std::string_view text) {
    std::string valid = toValidUtf8(text);
    std::vector<std::string> out;
    size_t start = 0;
    forEachCharacterEnd(valid, [&](size_t end) {
        // Each piece starts where the last one ended, so joining the pieces gives the repaired
        // text again.
        out.push_back(valid.substr(start, end - start));
        start = end;
        return true;
    });
    return out;
}

// ---- Code points ---------------------------------------------------------------------

bool isLetter(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}
bool isMark(char32_t c) {
    // Covers nonspacing, spacing and enclosing marks, a wider set than the one
    // `foldCaseAndDiacritics` removes.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}
bool isNumber(char32_t c) {
    // Includes letter numbers and other numbers such as "½", not just decimal digits.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}
bool isWhitespace(char32_t c) {
    // The White_Space property includes the no-break space and the line breaks accepted by
    // `isNewline`, but not the zero-width space U+200B.
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool isNewline(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::string nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = toIcu(text);
    icu::UnicodeString out = nfcNormalizer()->normalize(s, status);
    // If normalization fails, the text comes back uncomposed but still as valid UTF-8.
    return fromIcu(U_SUCCESS(status) ? out : s);
}

// ---- Trimming ---------------------------------------------------------------------------

namespace {
// Finds the first and last code points to keep in one pass and returns everything between them, so
// inner matches of `drop` survive. In "  a b " the kept ranges are [2, 3) and [4, 5), giving three
// bytes from offset 2: "a b". If everything is dropped, the result is empty.
template <class Pred>
std::string trimWith(std::string_view text, Pred drop) {
    std::string valid = toValidUtf8(text);
    size_t begin = valid.size(), end = 0;
    bool any = false;
    decodeUtf8(valid, [&](char32_t c, size_t b, size_t e) {
        if (drop(c)) return;
        if (!any) begin = b;
        any = true;
        end = e;
    });
    return any ? valid.substr(begin, end - begin) : std::string();
}
}  // namespace

std::string trimmed(std::string_view text) {
    return trimWith(text, isWhitespace);
}

std::string trimmedBlanks(std::string_view text) {
    // A line break counts as content and stops the trimming: " \n a " becomes "\n a".
    return trimWith(text, [](char32_t c) { return isWhitespace(c) && !isNewline(c); });
}

// ---- Regular expressions --------------------------------------------------------------

struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// Offsets of a UTF-16 string in its UTF-8 form, for every UTF-16 index.
std::vector<size_t> utf8OffsetsOf(const icu::UnicodeString& s) {
    // Has one more entry than there are units, so an end offset can be looked up too. For "a",
    // U+1F600, "b" the entries are 0, 1, 1, 5, 6: both halves of the pair map to the start of the
    // character.
    std::vector<size_t> map(static_cast<size_t>(s.length()) + 1, 0);
    size_t bytes = 0;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        int32_t units = U16_LENGTH(c);
        for (int32_t k = 0; k < units; ++k) map[static_cast<size_t>(i + k)] = bytes;
        // `U8_LENGTH` is 0 for a lone surrogate; 3 is the size of the U+FFFD that `fromIcu` writes
        // for it.
        bytes += U8_LENGTH(c) > 0 ? static_cast<size_t>(U8_LENGTH(c)) : 3;
        i += units;
    }
    map.back() = bytes;
    return map;
}

RegexMatch matchOf(icu::RegexMatcher& m, const icu::UnicodeString& text,
                   const std::vector<size_t>& offsets) {
    // Expects a matcher whose last search succeeded. The offsets refer to the text after
    // ill-formed bytes were replaced, so they fit the caller's bytes directly only if those were
    // valid UTF-8.
    RegexMatch match;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groups = m.groupCount();
    for (int32_t g = 0; g <= groups; ++g) {
        RegexGroup group;
        int32_t start = m.start(g, status);
        int32_t end = m.end(g, status);
        // ICU reports -1 for a group that took no part in the match. Such a group is still added,
        // unmatched, so that an index in `groups` equals the group number, with 0 for the whole
        // match.
        if (U_SUCCESS(status) && start >= 0) {
            group.matched = true;
            group.utf16Begin = static_cast<size_t>(start);
            group.utf16Length = static_cast<size_t>(end - start);
            group.begin = offsets[static_cast<size_t>(start)];
            group.end = offsets[static_cast<size_t>(end)];
            group.text = fromIcu(text.tempSubStringBetween(start, end));
        }
        // ICU calls do nothing once the status holds an error, so it is reset before the next
        // group.
        status = U_ZERO_ERROR;
        match.groups.push_back(std::move(group));
    }
    return match;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, unsigned options,
                                    std::string* error) {
    uint32_t flags = 0;
    if (options & caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & dotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & anchorsMatchLines) flags |= UREGEX_MULTILINE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(toIcu(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !p) {
        // `error` may be null and is written only when compilation fails.
        if (error) {
            *error = std::string(u_errorName(status)) + " at offset " +
                     std::to_string(parseError.offset);
        }
        return std::nullopt;
    }
    auto c = std::make_shared<Compiled>();
    c->pattern = std::move(p);
    return Regex(std::move(c));
}

std::optional<RegexMatch> Regex::firstMatch(std::string_view text) const {
    icu::UnicodeString s = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `s` rather than copying it, so `s` must outlive it.
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(s, status));
    if (U_FAILURE(status) || !m->find(status) || U_FAILURE(status)) return std::nullopt;
    return matchOf(*m, s, utf8OffsetsOf(s));
}

std::vector<RegexMatch> Regex::allMatches(std::string_view text) const {
    icu::UnicodeString s = toIcu(text);
    std::vector<RegexMatch> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(s, status));
    if (U_FAILURE(status)) return out;
    // Built once and shared by all matches, since each build walks the whole text. An error during
    // the search ends the loop and keeps the matches found so far.
    auto offsets = utf8OffsetsOf(s);
    while (m->find(status) && U_SUCCESS(status)) out.push_back(matchOf(*m, s, offsets));
    return out;
}

std::optional<RegexMatch> Regex::wholeMatch(std::string_view text) const {
    icu::UnicodeString s = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(s, status));
    // `matches` must cover the entire text: the pattern "a" fails on "ab" here, while `firstMatch`
    // finds it.
    if (U_FAILURE(status) || !m->matches(status) || U_FAILURE(status)) return std::nullopt;
    return matchOf(*m, s, utf8OffsetsOf(s));
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    icu::UnicodeString s = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled_->pattern->matcher(s, status));
    if (U_FAILURE(status)) return toValidUtf8(text);
    // The replacement is an ICU template: `$1` inserts group 1, and a literal dollar sign or
    // backslash needs a backslash before it. An error, such as a reference to a group the pattern
    // lacks, returns the text without replacements.
    icu::UnicodeString out = m->replaceAll(toIcu(replacement), status);
    return U_SUCCESS(status) ? fromIcu(out) : toValidUtf8(text);
}

}  // namespace rt
