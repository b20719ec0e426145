#include "creator/ScriptFollower.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <unordered_set>

namespace creator {

namespace {

constexpr int kLookAhead = 40;
constexpr size_t kRecent = 6;
constexpr size_t kMaxHints = 100;
// A revision of at most this many last words takes their moves back.
constexpr size_t kWithdrawn = 2;

// What a word heard in line with the script weighs as support: the short
// ones ("the", "and", "of") stand everywhere in a script, so three of them
// weigh as much as one longer word.
constexpr int kLong = 3;
int weight(const std::u32string& word) { return word.size() >= 4 ? kLong : 1; }

bool letterOrNumber(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

bool letter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }

bool apostrophe(UChar32 c) { return c == u'\'' || c == u'\u2019'; }

std::u16string utf16(std::string_view text) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                          static_cast<size_t>(s.length()));
}

UChar32 at(std::u16string_view s, size_t i, size_t& next) {
    UChar32 c;
    int32_t j = static_cast<int32_t>(i);
    U16_NEXT(s.data(), j, static_cast<int32_t>(s.size()), c);
    next = static_cast<size_t>(j);
    return c;
}

}  // namespace

std::u32string ScriptFollower::key(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed;
    for (size_t i = 0; i < text.size();) {
        size_t next = i;
        UChar32 c = at(text, i, next);
        i = next;
        // Fast path for ASCII, which most heard words are.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char32_t>(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char32_t>(c));
            continue;
        }
        if (c == 0x131) {  // dotless i
            out.push_back(U'i');
            continue;
        }
        // Fold the case, then drop the marks the decomposition leaves
        // (accents, the dot above İ).
        UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        if (U_FAILURE(status) || !nfd->getDecomposition(folded, decomposed)) {
            if (folded == 0x131) out.push_back(U'i');
            else if (letterOrNumber(folded)) out.push_back(static_cast<char32_t>(u_tolower(folded)));
            continue;
        }
        for (int32_t k = 0; k < decomposed.length(); k = decomposed.moveIndex32(k, 1)) {
            UChar32 d = decomposed.char32At(k);
            if (d == 0x131) d = U'i';
            if (letterOrNumber(d)) out.push_back(static_cast<char32_t>(u_tolower(d)));
        }
    }
    return out;
}

int ScriptFollower::distance(const std::u32string& a, const std::u32string& b) {
    std::vector<int> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (size_t j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool ScriptFollower::alike(const std::u32string& a, const std::u32string& b) {
    if (a == b) return true;
    const size_t m = std::min(a.size(), b.size());
    if (m < 4) return false;
    const auto& shorter = a.size() <= b.size() ? a : b;
    const auto& longer = a.size() <= b.size() ? b : a;
    if (longer.compare(0, shorter.size(), shorter) == 0) return true;
    if (m == 4) return false;
    if (longer.size() - shorter.size() > 1) return false;
    return distance(a, b) <= 1;
}

ScriptFollower::ScriptFollower(std::string_view script) {
    const std::u16string text = utf16(script);
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i;
        UChar32 c = at(text, i, next);
        if (!letterOrNumber(c)) {
            i = next;
            continue;
        }
        const size_t start = i;
        size_t end = next;
        while (end < text.size()) {
            size_t after = end;
            UChar32 d = at(text, end, after);
            if (!letterOrNumber(d)) break;
            end = after;
        }
        // Apostrophe groups: one apostrophe followed by letters.
        while (end < text.size()) {
            size_t after = end;
            UChar32 d = at(text, end, after);
            if (!apostrophe(d) || after >= text.size()) break;
            size_t afterLetter = after;
            if (!letter(at(text, after, afterLetter))) break;
            end = afterLetter;
            while (end < text.size()) {
                size_t more = end;
                if (!letter(at(text, end, more))) break;
                end = more;
            }
        }
        auto k = key(std::u16string_view(text).substr(start, end - start));
        if (!k.empty())
            words_.push_back({std::move(k), {static_cast<int32_t>(start), static_cast<int32_t>(end - start)}});
        i = end;
    }
}

std::optional<int> ScriptFollower::hear(std::string_view transcript, bool final) {
    if (words_.empty()) return std::nullopt;
    const std::u16string text = utf16(transcript);
    std::vector<std::u32string> heard;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        size_t next = i + 1;
        const bool split = i == text.size() || [&] {
            UChar32 c = at(text, i, next);
            return !(letterOrNumber(c) || apostrophe(c));
        }();
        if (split) {
            if (i > start) {
                auto k = key(std::u16string_view(text).substr(start, i - start));
                if (!k.empty()) heard.push_back(std::move(k));
            }
            start = next;
        }
        i = next;
    }
    // The last word of a partial transcript is the recogniser's guess in
    // progress, often a word the speaker has yet to say: it counts once a
    // word follows it, or once the transcript is final.
    if (!final && !heard.empty()) heard.pop_back();
    const auto result = take(std::move(heard));
    if (final) endUtterance();
    return result;
}

std::optional<int> ScriptFollower::take(std::vector<std::u32string> heard) {
    if (heard.empty()) return std::nullopt;
    size_t common = 0;
    while (common < heard.size() && common < utterance_.size() && heard[common] == utterance_[common])
        ++common;
    if (common == 0) {
        endUtterance();
    } else if (common < utterance_.size()) {
        if (utterance_.size() - common <= kWithdrawn) {
            // The last words withdrawn: back to where the follower stood
            // before them.
            position_ = after_[common - 1];
            after_.resize(common);
        } else {
            // An earlier word changed (a final pass over the utterance):
            // what was heard stands, and only words beyond it are new.
            common = std::min(heard.size(), heardThrough(heard));
            after_.resize(std::min(common, utterance_.size()), position_);
        }
    }
    if (common >= heard.size()) {
        utterance_ = std::move(heard);
        after_.resize(utterance_.size(), position_);
        return std::nullopt;  // no word the follower has not heard
    }

    const int before = position_;
    std::optional<int> best = match(heard);
    if (best) position_ = *best;
    // Only the last new word is matched; the ones before it count as heard
    // where the follower stood.
    after_.resize(heard.size() - 1, before);
    after_.push_back(position_);
    utterance_ = std::move(heard);
    return best;
}

size_t ScriptFollower::heardThrough(const std::vector<std::u32string>& heard) const {
    // A revision that splits or inserts words moves the words heard last
    // further on: taken by their count, they would be heard once more and
    // matched to their next occurrence, ahead of the speaker. The old
    // utterance's last two words, found again in the revision, say how far
    // it was heard.
    const size_t n = utterance_.size();
    if (n >= 2)
        for (size_t i = heard.size(); i-- > 1;)
            if (heard[i] == utterance_[n - 1] && heard[i - 1] == utterance_[n - 2]) return i + 1;
    return n;
}

std::optional<int> ScriptFollower::match(const std::vector<std::u32string>& heard) const {
    const std::u32string& last = heard.back();
    const std::vector<std::u32string> recent(
        heard.end() - static_cast<std::ptrdiff_t>(std::min(heard.size(), kRecent)), heard.end());

    const int end = std::min(static_cast<int>(words_.size()) - 1, position_ + kLookAhead);
    if (end <= position_) return std::nullopt;
    std::optional<int> best;
    int bestSupport = 0;
    // How well the words heard before the last line up with the script
    // where the follower stands: a word further ahead is taken only where
    // they line up better, else a misheard or repeated common word would
    // carry the follower into lines nobody has read.
    const int here = position_ >= 0 ? support(recent, position_ + 1) : 0;
    // How well they line up with a place already read where the last word
    // stands too: a phrase the script says twice, heard again (a stale or
    // repeated hypothesis, or the speaker going back), is where it was
    // read, not a leap to its next occurrence.
    int read = -1;
    for (int j = std::max(0, position_ - kLookAhead); j <= position_; ++j)
        if (alike(words_[static_cast<size_t>(j)].key, last)) read = std::max(read, support(recent, j));
    // What the script words between the follower and a candidate weigh.
    int between = 0;
    for (int i = 1; i <= end - position_; ++i) {
        const int j = position_ + i;
        if (i >= 2) between += weight(words_[static_cast<size_t>(j - 1)].key);
        if (!alike(words_[static_cast<size_t>(j)].key, last)) continue;
        // Only words between the follower and the candidate count for it:
        // words already read say nothing about a place ahead.
        const int s = support(recent, j, position_);
        // Two script words passed over at once are more often a word
        // misheard as a later one than two words left out; unless every
        // one of them was heard ("to the" before "show").
        const int need = std::min(kLong * ((i >= 3 ? 1 : 0) + (i >= 16 ? 1 : 0)), between) +
                         (last.size() < 3 ? kLong : 0);
        if (i >= 5 && s <= here) continue;
        if (i >= 3 && s <= read) continue;
        if (s >= need && (!best || s > bestSupport)) {
            best = j;
            bestSupport = s;
        }
    }
    return best;
}

int ScriptFollower::support(const std::vector<std::u32string>& recent, int endingAt, int after) const {
    if (recent.size() < 2) return 0;
    int h = static_cast<int>(recent.size()) - 2;
    int s = endingAt - 1;
    int n = 0;
    while (h >= 0 && s > after) {
        const auto& r = recent[static_cast<size_t>(h)];
        if (alike(r, words_[static_cast<size_t>(s)].key)) {
            n += weight(r);
            --s;
            --h;
        } else if (s - 1 > after && alike(r, words_[static_cast<size_t>(s - 1)].key)) {
            n += weight(r);
            s -= 2;
            --h;
        } else {
            --h;
        }
    }
    return n;
}

std::vector<std::string> ScriptFollower::hints(std::string_view script) {
    const std::u16string text = utf16(script);
    std::vector<std::string> out;
    std::unordered_set<std::u16string> seen;
    size_t i = 0;
    while (i < text.size() && out.size() < kMaxHints) {
        size_t next = i;
        if (!letterOrNumber(at(text, i, next))) {
            i = next;
            continue;
        }
        const size_t start = i;
        size_t end = next;
        int count = 1;
        while (end < text.size()) {
            size_t after = end;
            if (!letterOrNumber(at(text, end, after))) break;
            end = after;
            ++count;
        }
        i = end;
        if (count < 5) continue;
        icu::UnicodeString written(text.data() + start, static_cast<int32_t>(end - start));
        icu::UnicodeString lower(written);
        lower.toLower();
        std::u16string lowered(reinterpret_cast<const char16_t*>(lower.getBuffer()),
                               static_cast<size_t>(lower.length()));
        if (!seen.insert(lowered).second) continue;
        std::string utf8;
        written.toUTF8String(utf8);
        out.push_back(std::move(utf8));
    }
    return out;
}

}  // namespace creator
