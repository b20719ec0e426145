// Arbitrary output of the music player's queue script, split into lines as
// the queue read does: the parser must not crash or overflow, and every item
// it makes comes from a line with a numeric first field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "media/MediaAppControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto items = media::MediaAppControl::parseQueue(lines);
    if (items.size() > lines.size()) std::abort();
    return 0;
}
