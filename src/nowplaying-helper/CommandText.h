#pragma once
// Text handling of the helper's command channel and its Base64 output.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nowplaying {

// Longest command read at once; a longer line arrives as several commands.
inline constexpr size_t kMaxCommandBytes = 255;

// Reads a file descriptor line by line the way a 256-byte line buffer does:
// each call yields the bytes up to and including the next newline, or the
// next 255 bytes when no newline comes first, or what is left before end of
// file. Returns false at end of file (nothing left) or on a read error.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}
    bool next(std::string& line);

private:
    int fd_;
    char buffer_[4096];
    size_t start_ = 0;
    size_t end_ = 0;
};

// The command in one raw line: UTF-8 with white space and newline characters
// (Unicode's, not only ASCII's) trimmed at both ends; empty when nothing is
// left or the bytes are not valid UTF-8.
std::string trimmedCommand(std::string_view raw);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Splits at every single space; never empty (an empty text gives one piece).
std::vector<std::string_view> splitAtSpaces(std::string_view text);

// Reads the decimal number at the start of `text` after leading white space
// ("12.5", "-3", "1e2", "7abc" reads 7); anything else, or a value out of
// range, reads as 0.
double decimalValue(std::string_view text);

// Standard Base64 with padding and without line breaks.
std::string base64(std::string_view bytes);

}  // namespace nowplaying
