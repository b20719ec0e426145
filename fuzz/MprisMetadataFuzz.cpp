// Arbitrary bytes as a player's Metadata (serialised a{sv}, as it arrives
// over the bus) and as an artwork URL: reading must not crash or do anything
// undefined, texts stay within their cap and valid UTF-8, a length within
// its range, and only file and https sources come out.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nowplaying-helper/mpris/MprisTrack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GVariant* value = g_variant_new_from_data(G_VARIANT_TYPE_VARDICT, data, size, FALSE, nullptr, nullptr);
    g_variant_ref_sink(value);
    const mpris::Track track = mpris::readMetadata(value);
    g_variant_unref(value);
    for (const std::string* text : {&track.title, &track.artist, &track.album, &track.genre, &track.artUrl}) {
        if (text->size() > mpris::kMaxText ||
            !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
            std::abort();
    }
    if (track.lengthMicroseconds &&
        (*track.lengthMicroseconds <= 0 || *track.lengthMicroseconds > mpris::kMaxMicroseconds))
        std::abort();
    if (!track.trackId.empty() && !g_variant_is_object_path(track.trackId.c_str())) std::abort();

    const auto source = mpris::artSource(std::string_view(reinterpret_cast<const char*>(data), size));
    using Kind = mpris::ArtSource::Kind;
    if (source.kind == Kind::file &&
        (source.location.empty() || source.location.front() != '/' ||
         source.location.find('\0') != std::string::npos))
        std::abort();
    if (source.kind == Kind::none && !source.location.empty()) std::abort();
    return 0;
}
