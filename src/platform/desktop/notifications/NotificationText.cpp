/*
 * Cleans plain text and rewrites notification markup into a small, well-nested subset. The parser
 * walks the body once from left to right, reading entities and tags with the helpers above it, and
 * builds two results side by side: escaped markup and raw plain text. A stack of open tag names
 * keeps the markup nested. The plain text is cleaned and cut at the end, while the markup is
 * cleaned piece by piece, so that its tags are not touched.
 */
#include "platform/desktop/notifications/NotificationText.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "rt/Text.h"
#include "rt/VisibleText.h"

namespace platform {

namespace {

// Characters nobody sees that still change what surrounds them or how a
// line is cut: the bidirectional controls, the byte order mark, the
// interlinear annotation marks and the C0 and C1 controls. The zero-width
// joiner stays: emoji sequences need it.
bool dropped(char32_t c) {
    // Tab and line breaks fall under the control ranges below as well, so a caller that wants to
    // keep them must convert or handle them before asking.
    if (rt::isBidiControl(c)) return true;
    if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
    return false;
}

// The longest prefix of `text` of at most `max` bytes that ends at a code
// point.
std::string_view cutAtCodePoint(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    // text[end] is the first byte left out. While it is a continuation byte the cut would split a
    // character, so it moves back: "é" after "a" is C3 A9, and a limit of 2 gives "a" alone.
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Serves both text and attribute values, hence the quotes. Working on bytes is enough, since the
// bytes of a multibyte UTF-8 character never equal one of these ASCII characters.
void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
}

void appendScalar(std::string& out, char32_t c) {
    out += rt::utf32ToUtf8(std::u32string_view(&c, 1));
}

// An entity at `text[at]` ('&'): its value and length, or none when it is
// not one (the '&' is then text).
std::optional<std::pair<std::string, size_t>> entity(std::string_view text, size_t at) {
    const size_t semi = text.find(';', at);
    // The longest numeric forms without leading zeros, such as "&#x10FFFF;", have their semicolon
    // 9 bytes after the '&', so they fit. A semicolon further away belongs to later text.
    if (semi == std::string_view::npos || semi - at > 10) return std::nullopt;
    const std::string_view name = text.substr(at + 1, semi - at - 1);
    const size_t length = semi - at + 1;
    if (name == "amp") return std::pair<std::string, size_t>("&", length);
    if (name == "lt") return std::pair<std::string, size_t>("<", length);
    if (name == "gt") return std::pair<std::string, size_t>(">", length);
    if (name == "quot") return std::pair<std::string, size_t>("\"", length);
    if (name == "apos") return std::pair<std::string, size_t>("'", length);
    if (name.size() < 2 || name[0] != '#') return std::nullopt;
    // For "&#x41;" the digits are "41", the value is 4 * 16 + 1 = 65, and the result is "A" with a
    // length of 6.
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char d : digits) {
        int v;
        if (d >= '0' && d <= '9') v = d - '0';
        else if (hex && d >= 'a' && d <= 'f') v = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F') v = d - 'A' + 10;
        else return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        // Checked after each digit, so the next multiplication cannot overflow 32 bits however
        // many digits follow.
        if (value > 0x10FFFF) return std::nullopt;
    }
    // Surrogates are not characters on their own, and a zero would put a NUL into the text; both
    // leave the entity as plain text.
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    std::string out;
    appendScalar(out, static_cast<char32_t>(value));
    return std::pair<std::string, size_t>(std::move(out), length);
}

// Text with its entities read; a stray '&' is itself.
std::string decoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            if (auto e = entity(text, i)) {
                out += e->first;
                // Skips the whole entity, so its result is not read again: "&amp;lt;" becomes
                // "&lt;", not "<".
                i += e->second;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == ':';
}

// Changes only A to Z, whatever the locale; the bytes of other characters stay as they are.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Tag {
    bool closing = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // The first of several attributes with the same name wins. The pointer leads into this tag and
    // lasts only as long as it does.
    const std::string* attribute(std::string_view key) const {
        for (const auto& [k, v] : attributes)
            if (k == key) return &v;
        return nullptr;
    }
};

// The inside of "<...>", or none when it is no tag.
std::optional<Tag> parseTag(std::string_view inside) {
    Tag tag;
    size_t i = 0;
    auto skipBlanks = [&] {
        while (i < inside.size() && (inside[i] == ' ' || inside[i] == '\t' || inside[i] == '\n' ||
                                     inside[i] == '\r'))
            ++i;
    };
    if (i < inside.size() && inside[i] == '/') {
        tag.closing = true;
        ++i;
    }
    const size_t nameStart = i;
    while (i < inside.size() && isNameChar(inside[i])) ++i;
    // A name must follow the '<' or "</" directly, so the "<" in "a < b" starts no tag.
    if (i == nameStart) return std::nullopt;
    tag.name = lowerAscii(inside.substr(nameStart, i - nameStart));
    while (true) {
        skipBlanks();
        if (i >= inside.size()) break;
        // Slashes between attributes are skipped, which lets "<br/>" and "<br />" read like
        // "<br>".
        if (inside[i] == '/') {
            ++i;
            continue;
        }
        const size_t keyStart = i;
        while (i < inside.size() && isNameChar(inside[i])) ++i;
        // Besides refusing malformed input, this guarantees that each round of the loop moves
        // forward.
        if (i == keyStart) return std::nullopt;
        std::string key = lowerAscii(inside.substr(keyStart, i - keyStart));
        skipBlanks();
        // Stays empty for an attribute without '='.
        std::string value;
        if (i < inside.size() && inside[i] == '=') {
            ++i;
            skipBlanks();
            if (i < inside.size() && (inside[i] == '"' || inside[i] == '\'')) {
                const char quote = inside[i++];
                const size_t end = inside.find(quote, i);
                if (end == std::string_view::npos) return std::nullopt;
                value = decoded(inside.substr(i, end - i));
                i = end + 1;
            } else {
                // An unquoted value runs to the next space or tab, so a slash at its end is part
                // of it.
                const size_t start = i;
                while (i < inside.size() && inside[i] != ' ' && inside[i] != '\t') ++i;
                value = decoded(inside.substr(start, i - start));
            }
        }
        // Attributes past the eighth are still parsed, so a malformed one still refuses the tag,
        // but they are not stored.
        if (tag.attributes.size() < 8) tag.attributes.emplace_back(std::move(key), std::move(value));
    }
    return tag;
}

bool isFormatting(const std::string& name) {
    return name == "b" || name == "i" || name == "u" || name == "a";
}

// Links go to the web or to mail only: another scheme could start a
// program.
bool safeLink(std::string_view href) {
    const std::string lower = lowerAscii(href.substr(0, std::min<size_t>(href.size(), 16)));
    return lower.starts_with("https://") || lower.starts_with("http://") ||
           lower.starts_with("mailto:");
}

// Greatest distance from '<' to '>'; beyond it the '<' is taken as text.
constexpr size_t kLongestTag = 2048;

}  // namespace

std::string cleanedNotificationText(std::string_view text, size_t maxBytes, bool keepLineBreaks) {
    // Work is bounded by what can be kept: every kept character takes at
    // least one byte, and dropped ones are few in anything real, so a
    // generous prefix suffices.
    const std::string_view head = cutAtCodePoint(text, std::max<size_t>(maxBytes * 4, 64));
    const std::u32string scalars = rt::utf8ToUtf32(head);
    std::u32string kept;
    kept.reserve(scalars.size());
    for (char32_t c : scalars) {
        if (c == '\t') c = ' ';
        // Must come before the dropped() test, which would remove '\r' and 0x85 as control
        // characters instead of turning them into breaks.
        if (c == '\r' || c == 0x2028 || c == 0x2029 || c == 0x85) c = '\n';
        if (c == '\n') {
            kept.push_back(keepLineBreaks ? U'\n' : U' ');
            continue;
        }
        if (dropped(c)) continue;
        kept.push_back(c);
    }
    std::string out = rt::utf32ToUtf8(kept);
    // The first cut only limited the input; this one applies the real limit to the cleaned bytes.
    return std::string(cutAtCodePoint(out, maxBytes));
}

NotificationMarkup NotificationMarkup::parse(std::string_view body, size_t maxBytes) {
    const std::string_view input = cutAtCodePoint(body, std::max<size_t>(maxBytes * 4, 64));
    NotificationMarkup out;
    // Names of the tags written to the markup and not yet closed, innermost last.
    std::vector<std::string> open;
    auto text = [&](std::string_view piece) {
        // Kept raw here, because the whole text is cleaned and cut once at the end.
        out.text += piece;
        appendEscaped(out.markup, cleanedNotificationText(piece, piece.size(), true));
    };
    for (size_t i = 0; i < input.size();) {
        const char c = input[i];
        if (c == '&') {
            if (auto e = entity(input, i)) {
                // The decoded character is escaped again on its way into the markup, so "&#39;"
                // comes out as "&apos;" there and as an apostrophe in the text.
                text(e->first);
                i += e->second;
            } else {
                text("&");
                ++i;
            }
            continue;
        }
        if (c != '<') {
            const size_t next = input.find_first_of("<&", i);
            const size_t end = next == std::string_view::npos ? input.size() : next;
            text(input.substr(i, end - i));
            i = end;
            continue;
        }
        if (input.substr(i, 4) == "<!--") {
            const size_t end = input.find("-->", i + 4);
            // A comment that is never closed swallows the rest of the body.
            i = end == std::string_view::npos ? input.size() : end + 3;
            continue;
        }
        const size_t close = input.find('>', i + 1);
        std::optional<Tag> tag;
        if (close != std::string_view::npos && close - i <= kLongestTag)
            tag = parseTag(input.substr(i + 1, close - i - 1));
        if (!tag) {
            // Only the '<' is consumed, and what follows is scanned afresh: in "1 < 2 <b>x</b>"
            // the first '<' becomes text and the bold tag is still found.
            text("<");
            ++i;
            continue;
        }
        i = close + 1;
        if (tag->name == "br") {
            if (!tag->closing) text("\n");
            continue;
        }
        if (tag->name == "img") {
            if (tag->closing) continue;
            const std::string* alt = tag->attribute("alt");
            const std::string altText = alt ? cleanedNotificationText(*alt, 256, false) : "";
            // The image is written closed in itself and never enters the stack. Its alt text goes
            // to both results, and the markup gets an alt attribute even when the sender gave
            // none.
            out.text += altText;
            out.markup += "<img";
            if (const std::string* src = tag->attribute("src")) {
                out.markup += " src=\"";
                appendEscaped(out.markup, cleanedNotificationText(*src, 1024, false));
                out.markup += "\"";
            }
            out.markup += " alt=\"";
            appendEscaped(out.markup, altText);
            out.markup += "\"/>";
            continue;
        }
        // Only the tag is skipped; the text after it is read by the next rounds.
        if (!isFormatting(tag->name)) continue;
        if (tag->closing) {
            // Searches from the innermost tag outwards. With b, i, a open, "</i>" is found at
            // index 1, so keep is 1: "</a></i>" is written and b stays open. A later "</a>" then
            // finds nothing and is ignored.
            const auto it = std::find(open.rbegin(), open.rend(), tag->name);
            if (it == open.rend()) continue;
            // Closes what was opened inside it too, so the tags nest.
            const size_t keep = static_cast<size_t>(open.rend() - it) - 1;
            while (open.size() > keep) {
                out.markup += "</" + open.back() + ">";
                open.pop_back();
            }
            continue;
        }
        // Limits the nesting depth; a deeper tag is dropped and its text kept.
        if (open.size() >= 32) continue;
        out.markup += "<" + tag->name;
        if (tag->name == "a") {
            const std::string* href = tag->attribute("href");
            // A link with a missing or refused address stays as a bare "<a>", still pushed so that
            // its closing tag finds it. The check can precede the cleaning, as the accepted
            // prefixes hold only printable ASCII.
            if (href && safeLink(*href)) {
                out.markup += " href=\"";
                appendEscaped(out.markup, cleanedNotificationText(*href, 1024, false));
                out.markup += "\"";
            }
        }
        out.markup += ">";
        open.push_back(tag->name);
    }
    // Closes what the body left open, innermost first.
    while (!open.empty()) {
        out.markup += "</" + open.back() + ">";
        open.pop_back();
    }
    out.text = cleanedNotificationText(out.text, maxBytes, true);
    // A cut would break the tags: markup too long for its text is dropped
    // for the text, escaped.
    if (out.markup.size() > maxBytes * 2) {
        // Uses the text already cleaned and cut above, so the fallback has no tags that could be
        // left open.
        out.markup.clear();
        appendEscaped(out.markup, out.text);
    }
    return out;
}

}  // namespace platform
