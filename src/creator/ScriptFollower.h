#pragma once
// Decides which word of a teleprompter script the speaker has just said,
// from the running transcript of speech recognition. Recognition is
// imperfect (words misheard, inflected, cut short, skipped or repeated), so
// the follower looks only a bounded distance ahead of the last matched word,
// compares words tolerantly, and asks for more agreement from the words heard
// before the last one the further ahead a candidate lies and the shorter the
// heard word is. Only words heard in line with the script between where the
// follower stands and a candidate speak for it, short words weigh less, and
// a phrase heard again that the script said in the words already read (a
// stale hypothesis, a late final, the speaker going back) stays there: the
// follower never leaps ahead on words the speaker has read before.
//
// A transcript is the whole text of the current utterance, so it says again
// what was heard before. Only words it adds move the follower: the same
// transcript again, or one that only repeats what was heard, never moves it
// (else the last word heard would be matched once more, to its next
// occurrence, past everything the speaker has said). A word the recogniser
// withdraws (a partial transcript whose last words change) takes back the
// move it made; otherwise the follower never moves backwards.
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
    // nothing. A partial transcript (`final` false) is one the recogniser
    // may still change; a final one ends the utterance.
    std::optional<int> hear(std::string_view transcript, bool final = true);
    // Back before the first word, as if nothing had been heard.
    void rewind() {
        position_ = -1;
        endUtterance();
    }
    // The next transcript begins a new utterance, whatever words it begins
    // with. (A partial transcript that shares no first word with the one
    // before is taken as a new utterance, too.)
    void endUtterance() {
        utterance_.clear();
        after_.clear();
    }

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
    std::optional<int> take(std::vector<std::u32string> heard);
    std::optional<int> match(const std::vector<std::u32string>& heard) const;
    // How many of the words heard before the last line up, in order, with
    // the script words before `endingAt` and after `after`.
    int support(const std::vector<std::u32string>& recent, int endingAt, int after = -1) const;
    size_t heardThrough(const std::vector<std::u32string>& heard) const;

    std::vector<Word> words_;
    int position_ = -1;
    // The current utterance's heard words, and where the follower stood
    // after each of them.
    std::vector<std::u32string> utterance_;
    std::vector<int> after_;
};

}  // namespace creator
