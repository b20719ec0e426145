// Arbitrary bytes as a teleprompter script and a pronunciation dictionary:
// the script is what the user pasted or typed; the language model and the
// dictionary made from it are what the recogniser then reads. The input is
// the script, a NUL byte, then the dictionary's text.
//
// Holds for every input: the dictionary made holds only lines of the given
// dictionary, for words of the script; the model is empty or a well-formed
// ARPA text whose section counts are the lines written, whose n-grams use
// only its unigrams, and whose probabilities are finite and at most 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "platform/desktop/speech/ScriptLanguageModel.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::ScriptLanguageModel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view script = input.substr(0, split);
    const std::string_view full = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    std::set<std::string> scriptWords;
    for (const auto& sentence : ScriptLanguageModel::sentences(script))
        for (const auto& word : sentence) {
            check(!word.empty());
            scriptWords.insert(word);
        }
    const auto dictionary = ScriptLanguageModel::dictionary(script, full);
    for (const auto& word : dictionary.words) check(scriptWords.count(word) == 1);
    std::istringstream lines(dictionary.text);
    for (std::string line; std::getline(lines, line);) check(full.find(line) != std::string_view::npos);

    const std::string arpa = ScriptLanguageModel::arpa(
        script, [&](const std::string& word) { return dictionary.words.count(word) > 0; });
    if (arpa.empty()) return 0;
    std::istringstream text(arpa);
    std::string line;
    std::getline(text, line);
    check(line == "\\data\\");
    size_t counts[4] = {0, 0, 0, 0};
    for (int n = 1; n <= 3; ++n) {
        std::getline(text, line);
        check(line.rfind("ngram " + std::to_string(n) + "=", 0) == 0);
        counts[n] = std::stoul(line.substr(8));
    }
    std::set<std::string> unigrams;
    for (int n = 1; n <= 3; ++n) {
        std::getline(text, line);
        check(line.empty());
        std::getline(text, line);
        check(line == "\\" + std::to_string(n) + "-grams:");
        for (size_t i = 0; i < counts[n]; ++i) {
            check(static_cast<bool>(std::getline(text, line)));
            std::istringstream fields(line);
            double logp = 0;
            fields >> logp;
            check(std::isfinite(logp) && logp <= 0);
            std::vector<std::string> words(static_cast<size_t>(n));
            for (auto& w : words) {
                fields >> w;
                check(!w.empty());
                if (n == 1) unigrams.insert(w);
                else check(unigrams.count(w) == 1);
                if (w != "<s>" && w != "</s>") check(dictionary.words.count(w) == 1);
            }
        }
    }
    std::getline(text, line);
    check(line.empty());
    std::getline(text, line);
    check(line == "\\end\\");
    return 0;
}
