// Arbitrary bytes as a found song's cover (downloaded, or read from a file
// on this machine): the decoder must not crash, hang or do anything
// undefined, and what it makes is never larger than a thumbnail may be.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "island/Thumbnails.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (double side : {84.0, 1.0}) {
        const auto image = island::Thumbnails::decode(bytes, side);
        if (!image) continue;
        if (image->isNull() || image->width() > island::Thumbnails::maximumPixels ||
            image->height() > island::Thumbnails::maximumPixels)
            std::abort();
    }
    return 0;
}
