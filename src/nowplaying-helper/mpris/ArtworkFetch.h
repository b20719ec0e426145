#pragma once
// Reading a player's artwork: a local file or an https download, each capped
// in size, the download also in time. Blocking: the media framework runs it
// on a thread of its own, never on its bus thread.
//
// - A file is opened without blocking (a FIFO or device placed at the path
//   cannot stall the reader) and read only when it is a regular file of at
//   most `maxBytes`.
// - A download speaks https only, for every redirect too; an answer that is
//   not a success, or grows past `maxBytes`, or takes longer than `timeout`,
//   gives nothing.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "MprisTrack.h"

namespace mpris {

// The most artwork read for one track; the helper's own limit is larger.
constexpr size_t kMaxArtworkBytes = 10u << 20;
constexpr std::chrono::milliseconds kArtworkTimeout{10000};

struct FetchOptions {
    size_t maxBytes = kMaxArtworkBytes;
    std::chrono::milliseconds timeout = kArtworkTimeout;
    // The certificates to trust instead of the system's (tests).
    std::string caFile;
};

std::optional<std::string> readArtworkFile(const std::string& path, size_t maxBytes);
std::optional<std::string> downloadArtwork(const std::string& url, const FetchOptions& options);
// Either of the above, by the source's kind; nothing for `none`.
std::optional<std::string> fetchArtwork(const ArtSource& source, const FetchOptions& options = {});

}  // namespace mpris
