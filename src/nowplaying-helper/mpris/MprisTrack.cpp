/*
 * Reads a player's metadata dictionary into a Track and sorts artwork URLs into local file, https
 * or refused. readMetadata looks up each key and passes the value, or null when the key is absent,
 * to a small reader that falls back to an empty result. Text readers end in cutText, so results
 * are bounded copies that outlive the GVariant. artSource works on the URL text alone and opens
 * nothing. No state is kept between calls.
 */
#include "MprisTrack.h"

#include <glib.h>

#include <cmath>

namespace mpris {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// No value means a missing or wrongly typed input, while an empty string is a real answer;
// joinedTexts relies on this to decide whether to try an array.
std::optional<std::string> textOf(GVariant* value) {
    if (!value) return std::nullopt;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        gsize length = 0;
        const char* text = g_variant_get_string(value, &length);
        return cutText(std::string_view(text, length));
    }
    return std::nullopt;
}

// A string, or the strings of an array joined with ", " (at most 64 of them).
std::string joinedTexts(GVariant* value) {
    if (auto single = textOf(value)) return *single;
    if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) return {};
    std::string out;
    const gsize count = g_variant_n_children(value);
    // The size is tested before appending, so the last string may overshoot kMaxText; the final
    // cutText trims it. Empty strings add no separator but count towards the 64: "A", "", "B"
    // gives "A, B".
    for (gsize i = 0; i < count && i < 64 && out.size() < kMaxText; ++i) {
        GVariant* child = g_variant_get_child_value(value, i);
        gsize length = 0;
        const char* text = g_variant_get_string(child, &length);
        if (length > 0) {
            if (!out.empty()) out += ", ";
            out.append(text, length);
        }
        g_variant_unref(child);
    }
    return cutText(out);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only `text` is folded, so `prefix` must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (g_ascii_tolower(text[i]) != prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string cutText(std::string_view text, size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // text[end] is the first byte dropped. If it continues a character, the cut moves back to that
    // character's lead byte and drops it whole: "aé" (61 C3 A9) with limit 2 becomes "a".
    size_t end = limit;
    while (end > 0 && isContinuation(static_cast<unsigned char>(text[end]))) --end;
    return std::string(text.substr(0, end));
}

std::optional<int64_t> microseconds(GVariant* value) {
    if (!value) return std::nullopt;
    double number = 0;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
        number = static_cast<double>(g_variant_get_int64(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT64))
        number = static_cast<double>(g_variant_get_uint64(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        number = g_variant_get_int32(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        number = g_variant_get_uint32(value);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE))
        number = g_variant_get_double(value);
    else
        return std::nullopt;
    // Must precede the cast, since converting NaN or an out-of-range double to an integer is
    // undefined. Fractions are then truncated: 1.9 gives 1.
    if (!std::isfinite(number) || number < 0 || number > static_cast<double>(kMaxMicroseconds))
        return std::nullopt;
    return static_cast<int64_t>(number);
}

Track readMetadata(GVariant* metadata) {
    Track track;
    if (!metadata) return track;
    GVariant* dictionary = metadata;
    const bool boxed = g_variant_is_of_type(metadata, G_VARIANT_TYPE_VARIANT);
    // Unboxing returns a new reference, released at the end; an unboxed `metadata` stays the
    // caller's.
    if (boxed) dictionary = g_variant_get_variant(metadata);
    if (g_variant_is_of_type(dictionary, G_VARIANT_TYPE_VARDICT)) {
        auto member = [dictionary](const char* key) {
            return g_variant_lookup_value(dictionary, key, nullptr);
        };
        // The lookup returns an owned reference, so it is dropped only after `read` has made its
        // copy.
        auto take = [&](const char* key, auto read) {
            GVariant* value = member(key);
            auto result = read(value);
            if (value) g_variant_unref(value);
            return result;
        };
        track.title = take("xesam:title", [](GVariant* v) { return textOf(v).value_or(""); });
        track.artist = take("xesam:artist", joinedTexts);
        track.album = take("xesam:album", [](GVariant* v) { return textOf(v).value_or(""); });
        track.genre = take("xesam:genre", joinedTexts);
        track.artUrl = take("mpris:artUrl", [](GVariant* v) { return textOf(v).value_or(""); });
        track.lengthMicroseconds = take("mpris:length", microseconds);
        // microseconds accepts 0, but a zero length counts as unknown.
        if (track.lengthMicroseconds && *track.lengthMicroseconds == 0)
            track.lengthMicroseconds.reset();
        // Some players send the track id as a plain string; only a valid
        // object path can be handed back in SetPosition.
        track.trackId = take("mpris:trackid", [](GVariant* v) {
            auto text = textOf(v).value_or("");
            return g_variant_is_object_path(text.c_str()) ? text : std::string();
        });
    }
    if (boxed) g_variant_unref(dictionary);
    return track;
}

ArtSource artSource(std::string_view url) {
    // Stays `none` until every check has passed, so each early return is a refusal.
    ArtSource source;
    if (startsWithNoCase(url, "https://")) {
        // The explicit length 4 keeps the leading NUL in the searched set.
        if (url.size() > 8 && url.find_first_of(std::string_view("\0\r\n ", 4)) == std::string_view::npos) {
            source.kind = ArtSource::Kind::https;
            source.location = std::string(url);
        }
        return source;
    }
    if (!startsWithNoCase(url, "file://")) return source;
    std::string_view rest = url.substr(7);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return source;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !startsWithNoCase(host, "localhost")) return source;
    // With the prefix test above, nine characters means exactly "localhost"; "localhost.example"
    // is refused.
    if (!host.empty() && host.size() != 9) return source;
    std::string_view encoded = rest.substr(slash);
    // A query or fragment is no part of a local file's path.
    if (const size_t end = encoded.find_first_of("?#"); end != std::string_view::npos)
        encoded = encoded.substr(0, end);
    // Decoding follows the query cut, so "%3F" yields a literal '?' in the path. "/a%20b" becomes
    // "/a b": digits 2 and 0 make 32.
    std::string path;
    for (size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            if (i + 2 >= encoded.size()) return source;
            const int high = hexDigit(encoded[i + 1]);
            const int low = hexDigit(encoded[i + 2]);
            if (high < 0 || low < 0) return source;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding to catch "%00" too; a NUL would end the path early in C calls.
        if (c == '\0') return source;
        path.push_back(c);
    }
    source.kind = ArtSource::Kind::file;
    source.location = std::move(path);
    return source;
}

}  // namespace mpris
