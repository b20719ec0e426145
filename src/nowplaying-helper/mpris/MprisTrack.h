#pragma once
// What the MPRIS media framework reads of a player's answers: the track of a
// `Metadata` dictionary, and where its artwork may be read from.
//
// Everything here is outside data from whichever program owns a player name
// on the session bus:
// - Values of the wrong type are ignored (a string where a number belongs is
//   not believed); texts are cut to `kMaxText` bytes at a character boundary.
// - A length or position outside 0...`kMaxMicroseconds` counts as unknown.
// - Artwork is read only from a `file://` URL naming a local path, or fetched
//   from an `https://` URL; every other scheme (plain http included) is
//   refused. Reading is in ArtworkFetch.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct _GVariant;

namespace mpris {

// Longer texts are cut: no view shows more of a title.
constexpr size_t kMaxText = 4096;
// A week: longer lengths and positions are taken for garbage.
constexpr int64_t kMaxMicroseconds = int64_t(7) * 24 * 3600 * 1000000;
// The object path a player gives while it has no track.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct Track {
    std::string trackId;  // an object path; empty when missing or invalid
    std::string title;
    std::string artist;  // several artists joined with ", "
    std::string album;
    std::string genre;
    std::optional<int64_t> lengthMicroseconds;
    std::string artUrl;
    bool operator==(const Track&) const = default;

    // Two players show the same track (a browser publishing one tab twice).
    bool sameTrack(const Track& other) const {
        return title == other.title && artist == other.artist && album == other.album;
    }
};

// Reads a `Metadata` value (a{sv}, or a variant holding one); an empty track
// for anything else.
Track readMetadata(_GVariant* metadata);

// A text cut to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutText(std::string_view text, size_t limit = kMaxText);

// Where the artwork of an `mpris:artUrl` lies.
struct ArtSource {
    enum class Kind { none, file, https } kind = Kind::none;
    std::string location;  // the local path (file) or the URL (https)
    bool operator==(const ArtSource&) const = default;
};
// `file://` with an empty or "localhost" host and an absolute,
// percent-decoded path without NUL bytes; `https://` as given (the
// fetcher checks it further); `none` for every other URL.
ArtSource artSource(std::string_view url);

// A microsecond count from any integer or double value, range-checked.
std::optional<int64_t> microseconds(_GVariant* value);

}  // namespace mpris
