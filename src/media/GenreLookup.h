#pragma once
// The genre of a track from its title and artist, asked of a public
// music-search web service and kept in memory (players such as Spotify
// report none). Not blocking: a cached answer comes back at once; otherwise
// a look-up starts (one per key at a time) and the caller's `found` runs
// once it succeeded, after which the caller asks again.
//
// Guarantees:
// - Main thread only; the request goes through the shared HTTP client.
// - The empty text is a valid, cached answer (the service knows no genre).
// - A failed request (transport, time-out, a status other than 200, a body
//   that does not decode) caches nothing and calls nothing; the next call
//   asks again.
// - At most 300 answers; the cache is emptied whole before an answer is
//   stored while it holds 300 or more.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/HttpClient.h"
#include "rt/Published.h"

namespace media {

class GenreLookup {
public:
    struct Config {
        // The service's base address; "/search" and the query are added.
        std::string base = "https://itunes.apple.com";
        // The region of the current locale; sent when it has two characters.
        std::optional<std::string> region;
        std::chrono::milliseconds timeout{8000};
    };

    GenreLookup(platform::HttpClient& http, Config config);
    GenreLookup(const GenreLookup&) = delete;
    GenreLookup& operator=(const GenreLookup&) = delete;

    std::optional<std::string> genre(const std::string& title, const std::string& artist,
                                     std::function<void()> found);

    // Lower case, dotless i as i, no case or diacritics, letters, marks and
    // numbers only.
    static std::string simple(std::string_view text);
    // The genre of the answer for the artist: the first result whose artist
    // contains the wanted one or is contained by it.
    static std::optional<std::string> answer(const std::string& body, const std::string& artist);
    // The region of a language tag ("tr-TR" gives "TR"); none without one.
    static std::optional<std::string> region(std::string_view languageTag);

    size_t cacheSize() const { return cache_.size(); }

private:
    platform::HttpClient& http_;
    Config config_;
    rt::Lifetime lifetime_;
    std::map<std::string, std::string> cache_;
    std::set<std::string> pending_;
};

}  // namespace media
