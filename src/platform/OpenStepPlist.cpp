// The old ASCII property-list form: { key = value; }, ( a, b ), <0fab>,
// "quoted" or bare strings, with // and /* */ comments. Every scalar is a
// string in this form. When the text is not one object, it is read once more
// as a strings file: key = value; pairs without the outer braces.
#include <exception>
#include <string_view>

#include "platform/PropertyList.h"
#include "rt/Text.h"

namespace platform {
namespace {

// Encodes one code point. The callers in `quoted` swap a lone surrogate for U+FFFD before they get
// here, so no half pair is passed on.
void appendUtf8(std::string& out, uint32_t cp) {
    out += rt::utf32ToUtf8(std::u32string(1, static_cast<char32_t>(cp)));
}

// Gives 0 to 15, or -1 for a character that is not a hex digit; callers test for the negative
// value before they use the result.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
}

// Recursive descent over one cursor, `pos_`. A method that fails returns nullopt and leaves the
// cursor where it stopped; only `document` rewinds it.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    // The text "a = b;" first reads as the bare string "a"; since text is left over, that result
    // is dropped and the whole is read again as pairs.
    std::optional<PlistValue> document() {
        const size_t start = pos_;
        if (auto v = object(0)) {
            skipSpace();
            if (pos_ == s_.size()) return v;
        }
        // The failed attempt has moved the cursor, so the second reading must start from the saved
        // place.
        pos_ = start;
        return stringsFile();
    }

private:
    // `peek` does not check the bounds, so `atEnd` has to be asked first.
    bool atEnd() const { return pos_ >= s_.size(); }
    char peek() const { return s_[pos_]; }

    void skipSpace() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || (c >= '\t' && c <= '\r')) {
                ++pos_;
            } else if (s_.substr(pos_).starts_with("\xE2\x80\xA8") ||
                       s_.substr(pos_).starts_with("\xE2\x80\xA9")) {
                pos_ += 3;  // line and paragraph separators
            } else if (s_.substr(pos_).starts_with("//")) {
                while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
            } else if (s_.substr(pos_).starts_with("/*")) {
                const size_t end = s_.find("*/", pos_ + 2);
                pos_ = end == std::string_view::npos ? s_.size() : end + 2;
            } else {
                return;
            }
        }
    }

    std::optional<PlistValue> object(int depth) {
        // Containers call back here with depth + 1, so this check bounds the recursion and keeps
        // deeply nested input from exhausting the stack.
        if (depth > PlistValue::maxDepth) return std::nullopt;
        skipSpace();
        if (atEnd()) return std::nullopt;
        switch (peek()) {
            case '{':
                ++pos_;
                return dictionary(depth, '}');
            case '(':
                ++pos_;
                return array(depth);
            case '<':
                ++pos_;
                return data();
            default:
                if (auto str = string()) return PlistValue(std::move(*str));
                return std::nullopt;
        }
    }

    std::optional<std::string> string() {
        skipSpace();
        if (atEnd()) return std::nullopt;
        const char c = peek();
        if (c == '"' || c == '\'') {
            ++pos_;
            return quoted(c);
        }
        const size_t start = pos_;
        while (!atEnd() && isBareChar(peek())) ++pos_;
        // No bare character was found, as at a stray "," or ";": this is a failure, not an empty
        // string. An empty string has to be written with quotes.
        if (pos_ == start) return std::nullopt;
        return std::string(s_.substr(start, pos_ - start));
    }

    // Starts after the opening quote and ends at the same kind of quote, so the other kind may
    // appear inside unescaped.
    std::optional<std::string> quoted(char quote) {
        std::string out;
        uint32_t pendingHigh = 0;  // a high surrogate waiting for its pair
        // Anything but a low surrogate after a waiting high one leaves it unpaired, and U+FFFD
        // takes its place.
        auto flushHigh = [&] {
            if (pendingHigh) appendUtf8(out, 0xFFFD);
            pendingHigh = 0;
        };
        while (!atEnd()) {
            const char c = s_[pos_++];
            if (c == quote) {
                flushHigh();
                return out;
            }
            if (c != '\\') {
                flushHigh();
                out += c;
                continue;
            }
            if (atEnd()) return std::nullopt;
            const char e = s_[pos_++];
            if (e == 'U') {
                uint32_t unit = 0;
                int digits = 0;
                // Takes at most four hex digits and accepts fewer: \U41 before a non-hex character
                // gives 0x41, "A".
                while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
                    unit = unit * 16 + static_cast<uint32_t>(hexValue(s_[pos_++]));
                    ++digits;
                }
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    flushHigh();
                    pendingHigh = unit;
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    if (pendingHigh) {
                        // For \Ud83d\Ude00: 0xD83D - 0xD800 = 0x3D, shifted to 0xF400; 0xDE00 -
                        // 0xDC00 = 0x200; with 0x10000 the sum is U+1F600.
                        appendUtf8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
                        pendingHigh = 0;
                    } else {
                        appendUtf8(out, 0xFFFD);
                    }
                } else {
                    flushHigh();
                    appendUtf8(out, unit);
                }
                continue;
            }
            flushHigh();
            if (e >= '0' && e <= '7') {
                uint32_t v = static_cast<uint32_t>(e - '0');
                // Up to two more octal digits: \101 goes 1, 8, 65 and gives "A".
                for (int k = 0; k < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++k)
                    v = v * 8 + static_cast<uint32_t>(s_[pos_++] - '0');
                appendUtf8(out, v);
                continue;
            }
            switch (e) {
                case 'a':
                    out += '\a';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'v':
                    out += '\v';
                    break;
                // A backslash, either quote or any other character stands for itself.
                default:
                    out += e;
                    break;
            }
        }
        return std::nullopt;  // unterminated
    }

    // Entries up to `close`; a close of '\0' means "up to the end of the text".
    std::optional<PlistValue> dictionary(int depth, char close) {
        PlistValue::Dictionary out;
        for (;;) {
            skipSpace();
            if (close && !atEnd() && peek() == close) {
                ++pos_;
                return PlistValue(std::move(out));
            }
            // Running out of text is a proper end only for a strings file; a braced dictionary
            // still needs its "}".
            if (atEnd()) {
                if (close) return std::nullopt;
                return PlistValue(std::move(out));
            }
            auto key = string();
            if (!key) return std::nullopt;
            skipSpace();
            if (atEnd()) return std::nullopt;
            if (peek() == ';') {
                // "key;" is the strings-file shorthand for key = key.
                ++pos_;
                out.insert_or_assign(*key, PlistValue(*key));
                continue;
            }
            if (peek() != '=') return std::nullopt;
            ++pos_;
            auto value = object(depth + 1);
            if (!value) return std::nullopt;
            skipSpace();
            // The semicolon is required after the last pair too, so "{ a = 1 }" is refused.
            if (atEnd() || peek() != ';') return std::nullopt;
            ++pos_;
            // A repeated key keeps its last value.
            out.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

    std::optional<PlistValue> array(int depth) {
        PlistValue::Array out;
        skipSpace();
        if (!atEnd() && peek() == ')') {
            ++pos_;
            return PlistValue(std::move(out));
        }
        for (;;) {
            // A value must follow "(" or a comma unless the list closes there, so "(a,,b)" fails.
            auto value = object(depth + 1);
            if (!value) return std::nullopt;
            out.push_back(std::move(*value));
            skipSpace();
            if (atEnd()) return std::nullopt;
            if (peek() == ')') {
                ++pos_;
                return PlistValue(std::move(out));
            }
            if (peek() != ',') return std::nullopt;
            ++pos_;
            skipSpace();
            if (!atEnd() && peek() == ')') {  // a trailing comma is allowed
                ++pos_;
                return PlistValue(std::move(out));
            }
        }
    }

    std::optional<PlistValue> data() {
        PlistData out;
        for (;;) {
            skipSpace();
            if (atEnd()) return std::nullopt;
            if (peek() == '>') {
                ++pos_;
                return PlistValue(std::move(out));
            }
            // Digits are read in pairs: <0fab> gives 15 and 171. Space may stand between pairs but
            // not within one, and an odd digit count fails.
            if (pos_ + 1 >= s_.size()) return std::nullopt;
            const int hi = hexValue(s_[pos_]);
            const int lo = hexValue(s_[pos_ + 1]);
            if (hi < 0 || lo < 0) return std::nullopt;
            out.push_back(static_cast<uint8_t>(hi * 16 + lo));
            pos_ += 2;
        }
    }

    std::optional<PlistValue> stringsFile() {
        skipSpace();
        if (atEnd()) return std::nullopt;  // nothing at all is not a list
        return dictionary(0, '\0');
    }

    // Only a view: the caller's text must outlive the parser. Results hold their own copies.
    std::string_view s_;
    size_t pos_ = 0;
};

}  // namespace

std::optional<PlistValue> decodeOpenStepPropertyList(std::string_view text) {
    // Refusing malformed UTF-8 here lets `quoted` copy bytes one at a time, since quotes and
    // backslashes never occur inside a multi-byte character.
    if (text.empty() || rt::toValidUtf8(text) != text) return std::nullopt;
    try {
        return Parser(text).document();
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory: no value, no abort
    }
}

}  // namespace platform
