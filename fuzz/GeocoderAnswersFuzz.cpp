// Arbitrary bytes as the geocoding service's answers, a search's and a
// reverse look-up's. None may crash or do anything undefined, and a place
// read has a coordinate on the globe.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/network/WebGeocoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& place :
         {platform::WebGeocoder::parseSearch(text), platform::WebGeocoder::parseReverse(text)}) {
        if (!place || !place->location) continue;
        const auto& c = *place->location;
        if (!(std::fabs(c.latitude) <= 90) || !(std::fabs(c.longitude) <= 180)) std::abort();
    }
    (void)platform::WebGeocoder::languageTag(text);
    return 0;
}
