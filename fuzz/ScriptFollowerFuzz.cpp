// Arbitrary bytes as a teleprompter script and the running transcripts of
// speech recognition that follow it: the script is what the user pasted or
// typed, the transcripts what the recogniser made of any sound. The input is
// the script, a NUL byte, then one transcript a line (a final one when the
// line begins with "!").
//
// Holds for every input: the script's words are non-empty, in order, and lie
// within the script; the hints are at most 100 and distinct; each transcript
// that returns a word moves the position to it, and one that returns none
// never moves the position forward (a withdrawn word may take it back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "creator/ScriptFollower.h"
#include "rt/Text.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using creator::ScriptFollower;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view script = input.substr(0, split);
    std::string_view transcripts = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    ScriptFollower follower(script);
    const auto length = static_cast<int64_t>(rt::utf16Length(script));
    int64_t previousEnd = 0;
    for (const auto& word : follower.words()) {
        check(!word.key.empty());
        check(word.range.location >= previousEnd && word.range.length > 0);
        previousEnd = int64_t(word.range.location) + word.range.length;
        check(previousEnd <= length);
    }

    const auto hints = ScriptFollower::hints(script);
    check(hints.size() <= 100);
    check(std::set<std::string>(hints.begin(), hints.end()).size() == hints.size());

    const int words = static_cast<int>(follower.words().size());
    while (!transcripts.empty()) {
        const size_t end = transcripts.find('\n');
        std::string_view transcript = transcripts.substr(0, end);
        transcripts = end == std::string_view::npos ? std::string_view() : transcripts.substr(end + 1);
        const bool final = !transcript.empty() && transcript.front() == '!';
        if (final) transcript.remove_prefix(1);
        const int before = follower.position();
        const auto heard = follower.hear(transcript, final);
        if (heard) {
            check(*heard >= 0 && *heard < words && follower.position() == *heard);
        } else {
            check(follower.position() <= before && follower.position() >= -1);
        }
    }
    follower.rewind();
    check(follower.position() == -1);
    return 0;
}
