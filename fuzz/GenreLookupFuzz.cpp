// Arbitrary bytes as the music-search service's answer to a genre look-up:
// the first line is the artist asked for, the rest the body. The reader must
// not crash or do anything undefined, and a genre it finds is one of the
// answer's own texts (or the empty one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "media/GenreLookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t newline = text.find('\n');
    const std::string artist = newline == std::string::npos ? std::string() : text.substr(0, newline);
    const std::string body = newline == std::string::npos ? text : text.substr(newline + 1);
    if (auto genre = media::GenreLookup::answer(body, artist)) {
        if (!genre->empty() && body.find('"') == std::string::npos) std::abort();
    }
    (void)media::GenreLookup::simple(text);
    (void)media::GenreLookup::region(artist);
    return 0;
}
