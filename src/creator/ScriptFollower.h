#pragma once
// Decides which word of a teleprompter script the speaker has just said,
// from the running transcript of speech recognition. Recognition is
// imperfect (words misheard, inflected, cut short, skipped or repeated), so
// the follower looks only a bounded distance ahead of the last matched word,
// compares words tolerantly, and asks for more agreement from the words heard
// before the last one the further ahead a candidate lies and the shorter the
// heard word is. It never moves backwards.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace creator {

class ScriptFollower {
public:
    struct Range {
        int32_t location = 0;  // UTF-16 code units into the script
        int32_t length = 0;
        bool operator==(const Range&) const = default;
    };
    struct Word {
        std::u32string key;  // never empty
        Range range;
    };

    ScriptFollower() = default;
    explicit ScriptFollower(std::string_view script);

    const std::vector<Word>& words() const { return words_; }
    int position() const { return position_; }

    // The index of the script word just spoken (and the new position), or
    // nothing.
    std::optional<int> hear(std::string_view transcript);
    // Back before the first word, as if nothing had been heard.
    void rewind() { position_ = -1; }

    // Up to 100 distinct words of five or more letters or digits, in their
    // first written form: hints that help the recogniser with names and rare
    // words of the script.
    static std::vector<std::string> hints(std::string_view script);

    // The normalised form two words are compared by: case and accents folded,
    // dotless i as i, letters and numbers only.
    static std::u32string key(std::u16string_view text);
    static bool alike(const std::u32string& a, const std::u32string& b);
    static int distance(const std::u32string& a, const std::u32string& b);

private:
    int support(const std::vector<std::u32string>& recent, int endingAt) const;

    std::vector<Word> words_;
    int position_ = -1;
};

}  // namespace creator
