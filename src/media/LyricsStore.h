#pragma once
// The lyrics of the track that plays: asked of a public lyrics web service
// (an exact match, then up to two searches), its LRC text turned into timed
// lines, the answers kept in memory, and the line for a playback position
// found by binary search.
//
// Guarantees:
// - Main thread only; requests go through the shared HTTP client and their
//   answers come back on the main loop.
// - At most one look-up is current: a new track or switching lyrics off
//   cancels the running one, and a late answer of an old look-up changes
//   neither `state` nor the cache.
// - Only definite answers are cached (synced, plain, instrumental, and
//   "missing" after both searches). When the service cannot be reached for
//   the exact match (no connection, time-out, a server error, a body that
//   does not decode), the state is `missing` but nothing is cached, so the
//   track is asked again the next time it becomes current.
// - The cache holds at most 61 answers; it is emptied whole when a new
//   answer arrives while it holds more than 60.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "media/NowPlayingMonitor.h"
#include "platform/HttpClient.h"
#include "rt/Published.h"

namespace media {

class LyricsStore {
public:
    // One line of synced lyrics.
    struct Line {
        double time = 0;   // seconds from the start of the track
        std::string text;  // trimmed; may be empty
        bool operator==(const Line&) const = default;
    };

    // What the lyrics views show.
    struct State {
        enum class Kind { synced, off, loading, plain, instrumental, missing };
        Kind kind = Kind::off;
        std::vector<Line> lines;  // for `synced`, sorted by time
        bool operator==(const State&) const = default;

        static State synced(std::vector<Line> lines) { return {Kind::synced, std::move(lines)}; }
        static State of(Kind kind) { return {kind, {}}; }
    };

    struct Config {
        // The service's API base address; ends in "/api/".
        std::string apiBase = "https://lrclib.net/api/";
        // Carried in the User-Agent: "VelkaNotch/<version> (+<makerURL>)".
        std::string version = "1.0";
        std::string makerURL = "https://velkanotch.app";
        std::chrono::milliseconds timeout{10000};
    };

    LyricsStore(platform::HttpClient& http, Config config);
    ~LyricsStore();
    LyricsStore(const LyricsStore&) = delete;
    LyricsStore& operator=(const LyricsStore&) = delete;

    rt::Published<State> state;
    // Switches the lyrics setting; the island controller sets it.
    std::function<void()> onToggle;

    // Brings `state` in line with the media; returns at once.
    void update(const std::optional<NowPlayingMonitor::Media>& media, bool enabled);

    // LRC text to lines sorted by time (stable). A line's text is repeated
    // for each of its time tags, so a short answer could expand without
    // bound: past `maxLines` lines or `maxTextBytes` of text in all, the
    // lyrics are refused whole (no lines).
    static constexpr size_t maxLines = 20000;
    static constexpr size_t maxTextBytes = 8 * 1024 * 1024;
    static std::vector<Line> parse(std::string_view lrc);
    // The index of the last line at or before `position`; none before the
    // first line or for no lines.
    static std::optional<size_t> index(const std::vector<Line>& lines, double position);
    // A title without its bracketed notes, for the text search. Linear; a
    // title longer than `maxTitleBytes` (no song's) is cut to it first.
    static constexpr size_t maxTitleBytes = 1024;
    static std::string cleaned(std::string_view title);

    std::string userAgent() const;
    size_t cacheSize() const { return cache_.size(); }

private:
    struct Lookup;
    void finish(const std::string& key, std::optional<State> result);

    platform::HttpClient& http_;
    Config config_;
    rt::Lifetime lifetime_;
    std::optional<std::string> key_;
    std::map<std::string, State> cache_;
    std::shared_ptr<Lookup> task_;
};

}  // namespace media
