// Arbitrary bytes as a player's Metadata (serialised a{sv}, as it arrives
// over the bus) read as the application's own players read a track: reading
// must not crash or do anything undefined; the track id is a path or
// nothing, texts stay within the bus layer's cap, and a length is a
// positive time of at most a week.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/desktop/media/MprisPlayers.h"

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto metadata = platform::dbus::Value::fromData(
        "a{sv}", std::string_view(reinterpret_cast<const char*>(data), size));
    const auto track = platform::MprisPlayers::readTrack(metadata);
    check(track.id.empty() || track.id.front() == '/');
    for (const std::string* text : {&track.id, &track.title, &track.album})
        check(text->size() <= platform::dbus::Value::kMaxText);
    if (track.length) check(std::isfinite(*track.length) && *track.length > 0 && *track.length <= 7 * 24 * 3600);
    return 0;
}
