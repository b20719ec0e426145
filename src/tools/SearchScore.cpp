/*
 * Rates how well a text matches a typed query, and keeps the run counts of results in the defaults
 * store. Scoring has two routes that follow the same rules: plain ASCII is compared byte by byte
 * in scorePlain, other text is folded and cut into grapheme clusters by FoldedText and compared
 * cluster by cluster. Both try the rules from strongest to weakest and return at the first hit, so
 * a changed rule or score has to change in both. SearchUsage caches nothing: its methods rebuild
 * the map from the store, and record writes the whole dictionary back.
 */
#include "tools/SearchScore.h"

#include <algorithm>
#include <unordered_map>

#include "tools/SearchText.h"

namespace tools {
namespace {

bool asciiOnly(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool asciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isWordCharacter(std::string_view c) {
    if (c.size() == 1) return asciiAlnum(c[0]);
    // Longer clusters are classed by their first code point, so a letter followed by a combining
    // mark still belongs to a word.
    return searchtext::isLetterCharacter(c) || searchtext::isNumberCharacter(c);
}

using Chars = std::vector<std::string_view>;

bool startsWith(const Chars& text, size_t from, size_t to, const Chars& query) {
    // Callers keep from <= to; otherwise this unsigned subtraction would wrap and the loop would
    // read past the text.
    if (to - from < query.size()) return false;
    for (size_t i = 0; i < query.size(); ++i) {
        if (text[from + i] != query[i]) return false;
    }
    return true;
}

bool contains(const Chars& text, const Chars& query) {
    if (query.size() > text.size()) return false;
    for (size_t start = 0; start + query.size() <= text.size(); ++start) {
        if (startsWith(text, start, text.size(), query)) return true;
    }
    return false;
}

// Taking the earliest match for each character leaves the most text for the rest, so no
// backtracking is needed.
bool isSubsequence(const Chars& needle, const Chars& haystack) {
    size_t at = 0;
    for (const auto& c : needle) {
        while (at < haystack.size() && haystack[at] != c) ++at;
        if (at == haystack.size()) return false;
        ++at;
    }
    return true;
}

bool plainAsciiText(std::string_view s) {
    // CR is excluded because CR LF is one character in two bytes, which would break the
    // byte-per-character assumption of scorePlain.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// The rules below on ASCII bytes, where each byte is one character: the
// common case, kept free of allocations.
std::optional<int> scorePlain(std::string_view t, std::string_view q) {
    if (q.empty() || t.empty()) return std::nullopt;
    if (t == q) return 1000;
    // Only the length of the text lowers a prefix score: "saf" gives "safari" 900 - 6 = 894, and
    // texts of 100 or more bytes all get 800.
    if (t.starts_with(q)) return 900 - static_cast<int>(std::min<size_t>(t.size(), 100));
    char initials[128];
    size_t initialCount = 0;
    bool initialsOverflow = false;
    for (size_t i = 0; i < t.size();) {
        if (!asciiAlnum(t[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < t.size() && asciiAlnum(t[end])) ++end;
        // The query must fit inside one word, so "studio code" does not match "visual studio code"
        // here and only reaches the containment rule (450).
        if (end - i >= q.size() && t.compare(i, q.size(), q) == 0) return 750;
        if (initialCount < sizeof initials) initials[initialCount++] = t[i];
        else initialsOverflow = true;
        i = end;
    }
    if (q.size() >= 2 && !initialsOverflow && std::string_view(initials, initialCount).starts_with(q)) return 650;
    // With more than 128 words the stack buffer holds only part of the initials, so they are
    // gathered again in a string; "vsc" against "visual studio code" never needs this.
    if (q.size() >= 2 && initialsOverflow) {
        std::string all;
        for (size_t i = 0; i < t.size(); ++i) {
            if (asciiAlnum(t[i]) && (i == 0 || !asciiAlnum(t[i - 1]))) all.push_back(t[i]);
        }
        if (std::string_view(all).starts_with(q)) return 650;
    }
    if (t.find(q) != std::string_view::npos) return 450;
    if (q.size() < 3) return std::nullopt;
    size_t at = 0;
    for (char c : q) {
        // at may equal t.size() after a match on the last byte; find then returns npos. "sfr" is
        // found in "safari" at 0, 2 and 4.
        at = t.find(c, at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    return 200;
}

}  // namespace

// chars holds views into text, so text must not change after construction.
FoldedText::FoldedText(std::string_view raw) : text(searchtext::foldForMatch(raw)) {
    plainAscii = plainAsciiText(text);
    if (asciiOnly(text)) {
        chars.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            size_t n = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            chars.emplace_back(text.data() + i, n);
            i += n - 1;
        }
        return;
    }
    // Character boundaries of the (few, constant) non-ASCII candidates are
    // remembered per thread, like their folding.
    thread_local std::unordered_map<std::string, std::vector<uint32_t>> boundaries;
    auto it = boundaries.find(text);
    if (it == boundaries.end()) {
        if (boundaries.size() >= 8192) boundaries.clear();
        std::vector<uint32_t> sizes;
        // Only cluster sizes are remembered, because views would point into another object's text;
        // the loop below lays the sizes over this object's own bytes.
        for (const auto& g : searchtext::graphemes(text)) sizes.push_back(static_cast<uint32_t>(g.size()));
        it = boundaries.emplace(text, std::move(sizes)).first;
    }
    size_t offset = 0;
    for (uint32_t size : it->second) {
        chars.emplace_back(text.data() + offset, size);
        offset += size;
    }
}

namespace SearchScore {

std::optional<int> score(std::string_view rawText, const FoldedText& query) {
    if (query.plainAscii && plainAsciiText(rawText)) {
        // The buffer keeps its capacity between calls, so folding a candidate rarely allocates.
        // Nothing refers to it after the return, since the result is only a number.
        thread_local std::string folded;
        folded.assign(rawText);
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return scorePlain(folded, query.text);
    }
    const Chars& q = query.chars;
    if (q.empty()) return std::nullopt;
    FoldedText folded(rawText);
    const Chars& t = folded.chars;
    if (t.empty()) return std::nullopt;

    if (folded.text == query.text && t.size() == q.size()) return 1000;
    if (startsWith(t, 0, t.size(), q)) return 900 - static_cast<int>(std::min<size_t>(t.size(), 100));

    // Words: maximal runs of letters and numbers. Initials are collected on
    // the way for the next rule.
    Chars initials;
    bool wordBegins = false;
    for (size_t i = 0; i < t.size();) {
        if (!isWordCharacter(t[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < t.size() && isWordCharacter(t[end])) ++end;
        // The comparison stops at the end of the word, as in scorePlain.
        if (startsWith(t, i, end, q)) {
            wordBegins = true;
            break;
        }
        initials.push_back(t[i]);
        i = end;
    }
    if (wordBegins) return 750;
    if (q.size() >= 2 && startsWith(initials, 0, initials.size(), q)) return 650;
    if (contains(t, q)) return 450;
    if (q.size() < 3) return std::nullopt;
    if (isSubsequence(q, t)) return 200;
    return std::nullopt;
}

std::optional<int> score(std::string_view text, std::string_view query) {
    FoldedText q(query);
    return score(text, q);
}

}  // namespace SearchScore
}  // namespace tools

#include <cstdint>
#include <limits>
#include <map>

#include "platform/Defaults.h"

namespace tools {
namespace {

using Counts = std::map<std::string, std::int64_t, std::less<>>;

Counts readCounts(const platform::DefaultsStore& defaults) {
    Counts counts;
    auto stored = defaults.dictionary(SearchUsage::key);
    if (!stored) return counts;
    for (const auto& [id, value] : *stored) {
        const std::int64_t* n = value.asInteger();
        if (!n) return {};  // one bad value discards the whole dictionary
        counts.emplace(id, *n);
    }
    return counts;
}

}  // namespace

int SearchUsage::boost(const std::string& id) const {
    auto counts = readCounts(defaults_);
    auto it = counts.find(id);
    if (it == counts.end()) return 0;
    // Clamping before multiplying rules out overflow and turns a negative stored count into 0: 7
    // runs give 70, 35 runs give 200.
    return static_cast<int>(10 * std::clamp<std::int64_t>(it->second, 0, 20));
}

std::vector<std::string> SearchUsage::top(size_t limit) const {
    auto counts = readCounts(defaults_);
    std::vector<std::pair<std::string, std::int64_t>> pairs(counts.begin(), counts.end());
    // The map yields ids in ascending order and a stable sort keeps that order among equal counts.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<std::string> ids;
    for (size_t i = 0; i < pairs.size() && i < limit; ++i) ids.push_back(pairs[i].first);
    return ids;
}

void SearchUsage::record(const std::string& id) {
    auto counts = readCounts(defaults_);
    // A new id starts at 0 here. If a bad value made readCounts return an empty map, the store
    // afterwards holds this id alone, with count 1.
    auto& n = counts[id];
    if (n < std::numeric_limits<std::int64_t>::max()) ++n;
    platform::DefaultsValue::Dictionary stored;
    for (const auto& [key, value] : counts) stored.emplace(key, platform::DefaultsValue(value));
    // Here key is the class constant again; inside the loop above, the binding of the same name
    // hides it.
    defaults_.set(key, platform::DefaultsValue(std::move(stored)));
}

}  // namespace tools
