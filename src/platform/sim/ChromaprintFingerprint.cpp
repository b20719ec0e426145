/*
 * Runs one whole clip through a fresh Chromaprint context and returns a copy of its raw
 * fingerprint, or an empty vector when a step fails.
 */
#include "platform/sim/ChromaprintFingerprint.h"

#include <chromaprint.h>

namespace platform {

std::vector<uint32_t> chromaprintFingerprint(const std::vector<int16_t>& samples, int sampleRate) {
    ChromaprintContext* context = chromaprint_new(CHROMAPRINT_ALGORITHM_DEFAULT);
    if (!context) return {};
    std::vector<uint32_t> out;
    if (chromaprint_start(context, sampleRate, 1) &&
        chromaprint_feed(context, samples.data(), static_cast<int>(samples.size())) &&
        chromaprint_finish(context)) {
        uint32_t* raw = nullptr;
        int size = 0;
        // The library allocates the raw array, so it is copied and then released with the
        // library's own deallocator.
        if (chromaprint_get_raw_fingerprint(context, &raw, &size) && raw) {
            out.assign(raw, raw + size);
            chromaprint_dealloc(raw);
        }
    }
    chromaprint_free(context);
    return out;
}

}  // namespace platform
