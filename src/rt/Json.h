#pragma once
// Reading JSON that comes from outside the process (files other programs or
// people may write, peers on a socket).
//
// nlohmann's parser is iterative, but walking the value it builds (copying,
// comparing, serialising, our own decoders) recurses once per level, so a
// file of a few hundred thousand brackets would overflow the stack. Such text
// is refused before it is parsed.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rt {

// Follows a JSON text one character at a time and tells the characters of
// its string literals (their quotes and escapes too) from the structure
// around them, so a scan of the text for brackets or numbers skips what
// strings hold.
class JsonStringTracker {
public:
    // True when `c`, the text's next character, belongs to a string literal.
    bool inString(char c) {
        if (inString_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                inString_ = false;
            return true;
        }
        if (c == '"') inString_ = true;
        return inString_;
    }

private:
    bool inString_ = false;
    bool escaped_ = false;
};

// Deep enough for any settings file or message by a wide margin.
inline constexpr int kMaxJsonDepth = 128;

// True when no array or object in `text` nests deeper than `maxDepth` levels
// (brackets inside strings do not count). Linear and allocation-free.
bool jsonNestingWithin(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value, or nothing when the text is not JSON or nests too deep.
// Never throws.
std::optional<nlohmann::json> parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace rt
