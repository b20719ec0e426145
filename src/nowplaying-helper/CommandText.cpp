/*
 * Turns raw bytes from a descriptor into trimmed commands and their arguments, and encodes binary
 * data as text for output. A raw line from LineReader goes through trimmedCommand, which refuses
 * bad UTF-8, then through splitAtSpaces, and decimalValue reads the number in a piece. Only
 * LineReader keeps state between calls; the other functions depend on their arguments alone.
 * Malformed text is reported as an empty string, zero or false.
 */
#include "CommandText.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>

namespace nowplaying {

// Bytes past the newline stay in buffer_ between start_ and end_ for the next call, so one read
// can serve several lines. A line of 300 bytes plus its newline comes out as 255 bytes and then
// 46.
bool LineReader::next(std::string& line) {
    line.clear();
    for (;;) {
        while (start_ < end_ && line.size() < kMaxCommandBytes) {
            const char c = buffer_[start_++];
            line.push_back(c);
            if (c == '\n') return true;
        }
        // Tested before reading, so that a full piece is handed over without blocking for input
        // that may not come.
        if (line.size() == kMaxCommandBytes) return true;
        const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
        if (got < 0 && errno == EINTR) continue;
        // A last line without a newline is still delivered; false comes only when nothing was
        // collected.
        if (got <= 0) return !line.empty();
        start_ = 0;
        end_ = static_cast<size_t>(got);
    }
}

namespace {

// Decodes one UTF-8 sequence at `i`, advancing it; nullopt when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> decodeOne(std::string_view text, size_t& i) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    size_t length;
    char32_t value;
    char32_t minimum;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // The bit patterns alone would accept C0 80 as U+0000; the minimum for each length refuses
    // such overlong forms.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    i += length;
    return value;
}

bool isWhiteSpaceOrNewline(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!decodeOne(text, i)) return false;
    }
    return true;
}

std::string trimmedCommand(std::string_view raw) {
    // Code point boundaries: where each character starts, plus the end.
    std::vector<size_t> starts;
    std::vector<bool> blank;
    for (size_t i = 0; i < raw.size();) {
        // Recorded before decodeOne moves i past the character.
        starts.push_back(i);
        const auto c = decodeOne(raw, i);
        if (!c) return {};
        blank.push_back(isWhiteSpaceOrNewline(*c));
    }
    size_t first = 0;
    size_t last = blank.size();
    while (first < last && blank[first]) ++first;
    while (last > first && blank[last - 1]) --last;
    if (first == last) return {};
    const size_t from = starts[first];
    // For a no-break space, "play" and a newline, starts holds 0, 2, 3, 4, 5, 6, first is 1 and
    // last is 5, so bytes 2 up to 6 remain. When nothing is trimmed at the end, last has no entry
    // in starts and the size of raw serves instead.
    const size_t to = last < starts.size() ? starts[last] : raw.size();
    return std::string(raw.substr(from, to - from));
}

// The pieces are views into the caller's text, which must outlive them. Two spaces in a row leave
// an empty piece between them.
std::vector<std::string_view> splitAtSpaces(std::string_view text) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    for (;;) {
        const size_t space = text.find(' ', from);
        if (space == std::string_view::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, space - from));
        from = space + 1;
    }
}

double decimalValue(std::string_view text) {
    size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    // The sign is taken off here because from_chars refuses a leading plus.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t begin = i;
    size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An e without digits after it is not an exponent, so "2em" reads as 2.
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) ++j;
            i = j;
        }
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data() + begin, text.data() + i, value);
    if (error != std::errc() || end != text.data() + i || !std::isfinite(value)) return 0;
    return negative ? -value : value;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned triple = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out.push_back(kAlphabet[(triple >> 18) & 63]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(kAlphabet[(triple >> 6) & 63]);
        out.push_back(kAlphabet[triple & 63]);
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        // Missing bytes count as zero: "Ma" becomes 0x4D6100 and gives "TWE=", while a single byte
        // gives two characters and two padding signs.
        const unsigned triple = (at(i) << 16) | (two ? at(i + 1) << 8 : 0);
        out.push_back(kAlphabet[(triple >> 18) & 63]);
        out.push_back(kAlphabet[(triple >> 12) & 63]);
        out.push_back(two ? kAlphabet[(triple >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace nowplaying
