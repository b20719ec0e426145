#pragma once
// A language model made from the text the speaker reads: a recogniser that
// decodes with it hears the script's own words, in the script's order,
// instead of whatever the general model finds likeliest. It is a trigram
// model in the ARPA text format, with absolute discounting and back-off,
// so words of the script said out of order (a line repeated, a line
// skipped) are still heard, only less readily than the next words.
//
// Guarantees:
// - Words are the script's runs of letters, digits and apostrophes, lower
//   case (ASCII letters folded; the curly apostrophe written as '); a word
//   `known` refuses (not in the recogniser's dictionary) is left out, and
//   the words on either side of it are not joined into a pair.
// - At most `kMaxWords` words of the script are read; the model of a longer
//   script covers its beginning.
// - No known word: the model is empty (the caller keeps its general one).
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptLanguageModel {
    static constexpr size_t kMaxWords = 20000;

    // The script's sentences as lists of words (sentences end at . ! ? ;
    // and line breaks), before any word is refused.
    static std::vector<std::vector<std::string>> sentences(std::string_view script);

    static std::string arpa(std::string_view script,
                            const std::function<bool(const std::string&)>& known);

    // The lines of a pronunciation dictionary ("word PH ONES", alternates
    // as "word(2) ..."; lines of other shapes are skipped) for the words of
    // the script, and which of those words it had.
    struct Dictionary {
        std::string text;
        std::set<std::string> words;
    };
    static Dictionary dictionary(std::string_view script, std::string_view full);
};

}  // namespace platform
