// Arbitrary text from the lyrics service, read as LRC: the parser must not
// crash, hang or do anything undefined, its lines come out sorted with
// finite times and within the caps on lines and text, and the line search
// lands on a line at or before the position asked.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "media/LyricsStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = media::LyricsStore::parse(text);
    if (lines.size() > media::LyricsStore::maxLines) std::abort();
    size_t textBytes = 0;
    for (const auto& line : lines) textBytes += line.text.size();
    if (textBytes > media::LyricsStore::maxTextBytes) std::abort();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!std::isfinite(lines[i].time)) std::abort();
        if (i > 0 && lines[i - 1].time > lines[i].time) std::abort();
    }
    (void)media::LyricsStore::cleaned(text);
    for (double position : {-1.0, 0.0, 12.5, 1e9}) {
        const auto index = media::LyricsStore::index(lines, position);
        if (index && (*index >= lines.size() || lines[*index].time > position)) std::abort();
        if (!index && !lines.empty() && lines.front().time <= position) std::abort();
    }
    return 0;
}
