/*
 * Turns a script into a trigram model in ARPA text and cuts a pronunciation dictionary down to the
 * script's words. Both go through the same splitter, so a word is spelt alike in the model and in
 * the lookup. The model is built in passes: runs of accepted words, counts, discounted
 * probabilities with their back-off weights, then the text. Weights for pairs rest on the lower
 * order's probabilities, so those are ready first.
 */
#include "platform/desktop/speech/ScriptLanguageModel.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

namespace platform {

namespace {

// Mass taken from every seen continuation for the unseen ones. Half a count
// keeps a script read in order clearly ahead while a word read out of order
// still costs less than a misheard one.
constexpr double kDiscount = 0.5;

constexpr const char* kStart = "<s>";
constexpr const char* kEnd = "</s>";

// ARPA files hold base 10 logarithms. Zero has none and is written as -99; 0.5 comes out as
// -0.301030.
std::string log10Text(double p) {
    char out[32];
    std::snprintf(out, sizeof out, "%.6f", p > 0 ? std::log10(p) : -99.0);
    return out;
}

}  // namespace

// Scans bytes with one open word and one open sentence at the back of `out`. Other ASCII
// punctuation ends a word but not its sentence: "Stop. Go-on" gives {stop} and {go, on}.
std::vector<std::vector<std::string>> ScriptLanguageModel::sentences(std::string_view script) {
    std::vector<std::vector<std::string>> out(1);
    std::string word;
    size_t words = 0;
    auto endWord = [&] {
        // A word of apostrophes alone is punctuation.
        if (!word.empty() && word.find_first_not_of('\'') != std::string::npos) {
            while (!word.empty() && word.front() == '\'') word.erase(word.begin());
            while (!word.empty() && word.back() == '\'') word.pop_back();
            out.back().push_back(word);
            ++words;
        }
        word.clear();
    };
    auto endSentence = [&] {
        endWord();
        // An empty sentence is reused, so "Wait..." or blank lines add no empty lists.
        if (!out.back().empty()) out.emplace_back();
    };
    // The count grows as a word ends, so at the limit the loop stops with no half-read word open.
    for (size_t i = 0; i < script.size() && words < kMaxWords; ++i) {
        const auto c = static_cast<unsigned char>(script[i]);
        if (c >= 'A' && c <= 'Z') {
            word += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
            word += static_cast<char>(c);
        } else if (c == 0xE2 && i + 2 < script.size() &&
                   static_cast<unsigned char>(script[i + 1]) == 0x80 &&
                   static_cast<unsigned char>(script[i + 2]) == 0x99) {
            word += '\'';  // ’
            i += 2;
        } else if (c >= 0x80) {
            // Letters of other scripts stay in their word: the dictionary
            // decides whether it knows it.
            word += static_cast<char>(c);
        } else if (c == '.' || c == '!' || c == '?' || c == ';' || c == '\n' || c == '\r') {
            endSentence();
        } else {
            endWord();
        }
    }
    // The text may end without a mark: this closes its last word and sentence, and the empty list
    // then left open is dropped.
    endSentence();
    if (out.back().empty()) out.pop_back();
    return out;
}

std::string ScriptLanguageModel::arpa(std::string_view script,
                                      const std::function<bool(const std::string&)>& known) {
    // Runs of known words, each bounded by sentence marks where the script's
    // sentence begins or ends; a refused word splits its sentence without
    // marks, so no pair spans it.
    std::vector<std::vector<std::string>> runs;
    // Asks `known` once for each distinct word, however often the script repeats it.
    std::map<std::string, bool> verdicts;
    auto isKnown = [&](const std::string& w) {
        auto it = verdicts.find(w);
        if (it == verdicts.end()) it = verdicts.emplace(w, known(w)).first;
        return it->second;
    };
    for (const auto& sentence : sentences(script)) {
        std::vector<std::string> run{kStart};
        for (const auto& w : sentence) {
            if (isKnown(w)) {
                run.push_back(w);
            } else {
                // A start mark alone holds no word and is dropped. With X refused, "a X b" gives
                // the runs {start, a} and {b, end}.
                if (run.size() > 1 || (!run.empty() && run.front() != kStart)) runs.push_back(std::move(run));
                run.clear();
            }
        }
        run.push_back(kEnd);
        if (!(run.size() == 1 || (run.size() == 2 && run.front() == kStart))) runs.push_back(std::move(run));
    }

    std::map<std::string, double> unigrams;
    std::map<std::pair<std::string, std::string>, double> bigrams;
    std::map<std::tuple<std::string, std::string, std::string>, double> trigrams;
    double tokens = 0;
    for (const auto& run : runs) {
        for (size_t i = 0; i < run.size(); ++i) {
            // The start mark is a history and never a predicted word, so it stays out of the
            // unigram counts and of their divisor.
            if (run[i] != kStart) {
                unigrams[run[i]] += 1;
                tokens += 1;
            }
            if (i >= 1) bigrams[{run[i - 1], run[i]}] += 1;
            if (i >= 2) trigrams[{run[i - 2], run[i - 1], run[i]}] += 1;
        }
    }
    bool anyWord = false;
    for (const auto& [w, n] : unigrams) anyWord = anyWord || w != kEnd;
    // Leaving here also keeps `tokens` above zero for the divisions below.
    if (!anyWord) return {};

    auto pUni = [&](const std::string& w) {
        auto it = unigrams.find(w);
        return it == unigrams.end() ? 0.0 : it->second / tokens;
    };
    // Counts of each history and of its distinct continuations.
    std::map<std::string, std::pair<double, double>> uniHistory;
    // First the times the history was followed by something, then how many different words
    // followed. The last word of a run adds nothing here.
    for (const auto& [pair, n] : bigrams) {
        auto& h = uniHistory[pair.first];
        h.first += n;
        h.second += 1;
    }
    std::map<std::pair<std::string, std::string>, std::pair<double, double>> biHistory;
    for (const auto& [triple, n] : trigrams) {
        auto& h = biHistory[{std::get<0>(triple), std::get<1>(triple)}];
        h.first += n;
        h.second += 1;
    }
    auto pBiSeen = [&](const std::string& a, const std::string& b) {
        return (bigrams.at({a, b}) - kDiscount) / uniHistory.at(a).first;
    };
    // Back-off weights: the discounted mass spread over the lower order's
    // probabilities of the continuations not seen after the history.
    std::map<std::string, double> uniBackoff;
    // For the script "a b" the tokens a, b and the end mark have 1/3 each. After a, the seen b
    // gets (1 - 0.5) / 1 = 0.5, which leaves 0.5. The weight is 0.5 / (1 - 1/3) = 0.75, so a and
    // the end mark get 0.25 each and the sum is 1.
    for (const auto& [a, h] : uniHistory) {
        double seenLower = 0;
        // The map sorts by history first and the empty string sorts before any word, so the pairs
        // of one history lie together from here.
        for (auto it = bigrams.lower_bound({a, std::string()}); it != bigrams.end() && it->first.first == a; ++it)
            seenLower += pUni(it->first.second);
        const double left = kDiscount * h.second / h.first;
        // When the seen words already hold the whole lower order, nothing is left to divide by,
        // and the weight is 1.
        uniBackoff[a] = seenLower < 1 ? left / (1 - seenLower) : 1;
    }
    auto pBi = [&](const std::string& a, const std::string& b) {
        if (bigrams.count({a, b})) return pBiSeen(a, b);
        auto it = uniBackoff.find(a);
        return (it == uniBackoff.end() ? 1.0 : it->second) * pUni(b);
    };
    std::map<std::pair<std::string, std::string>, double> biBackoff;
    for (const auto& [ab, h] : biHistory) {
        double seenLower = 0;
        for (auto it = trigrams.lower_bound({ab.first, ab.second, std::string()});
             it != trigrams.end() && std::get<0>(it->first) == ab.first && std::get<1>(it->first) == ab.second; ++it)
            seenLower += pBi(ab.second, std::get<2>(it->first));
        const double left = kDiscount * h.second / h.first;
        biBackoff[ab] = seenLower < 1 ? left / (1 - seenLower) : 1;
    }

    std::string out = "\\data\\\n";
    // One more than was counted, for the start mark's own line below.
    out += "ngram 1=" + std::to_string(unigrams.size() + 1) + "\n";
    out += "ngram 2=" + std::to_string(bigrams.size()) + "\n";
    out += "ngram 3=" + std::to_string(trigrams.size()) + "\n\n\\1-grams:\n";
    auto backoffText = [](double b) { return log10Text(b); };
    // The weight serves sentences that begin with an unseen word. If no run kept its start mark
    // there is no such history, and weight 1 is written as 0.
    out += "-99.000000 <s> " + backoffText(uniBackoff.count(kStart) ? uniBackoff[kStart] : 1) + "\n";
    for (const auto& [w, n] : unigrams) {
        out += log10Text(n / tokens) + " " + w;
        // A word that nothing follows, such as the end mark, has no weight and its column is left
        // out.
        if (auto it = uniBackoff.find(w); it != uniBackoff.end()) out += " " + backoffText(it->second);
        out += "\n";
    }
    out += "\n\\2-grams:\n";
    for (const auto& [ab, n] : bigrams) {
        out += log10Text(pBiSeen(ab.first, ab.second)) + " " + ab.first + " " + ab.second;
        if (auto it = biBackoff.find(ab); it != biBackoff.end()) out += " " + backoffText(it->second);
        out += "\n";
    }
    out += "\n\\3-grams:\n";
    for (const auto& [abc, n] : trigrams) {
        const auto& h = biHistory.at({std::get<0>(abc), std::get<1>(abc)});
        out += log10Text((n - kDiscount) / h.first) + " " + std::get<0>(abc) + " " + std::get<1>(abc) +
               " " + std::get<2>(abc) + "\n";
    }
    out += "\n\\end\\\n";
    return out;
}

// Copies the lines whose head word is in the script. The comparison is exact, so a head with ASCII
// capitals never matches the folded words.
ScriptLanguageModel::Dictionary ScriptLanguageModel::dictionary(std::string_view script,
                                                                std::string_view full) {
    std::set<std::string> wanted;
    for (const auto& sentence : sentences(script)) wanted.insert(sentence.begin(), sentence.end());
    Dictionary out;
    size_t at = 0;
    while (at < full.size()) {
        size_t end = full.find('\n', at);
        if (end == std::string_view::npos) end = full.size();
        const std::string_view line = full.substr(at, end - at);
        at = end + 1;
        const size_t space = line.find_first_of(" \t");
        if (space == 0 || space == std::string_view::npos) continue;
        std::string_view word = line.substr(0, space);
        // word(2) is looked up as word, yet the whole line is copied, so the alternate keeps its
        // number.
        if (word.size() > 3 && word.back() == ')') {
            const size_t open = word.rfind('(');
            if (open != std::string_view::npos && open > 0) word = word.substr(0, open);
        }
        // A head with no phones after it must not enter `words`.
        if (line.find_first_not_of(" \t", space) == std::string_view::npos) continue;
        const std::string key(word);
        if (!wanted.count(key)) continue;
        out.words.insert(key);
        out.text.append(line);
        out.text += '\n';
    }
    return out;
}

}  // namespace platform
