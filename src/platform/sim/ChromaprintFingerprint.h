#pragma once
// Acoustic fingerprints through Chromaprint (part of the media module).
#include <cstdint>
#include <vector>

namespace platform {

// The raw fingerprint of mono 16-bit samples at `sampleRate`; none when the
// library refuses them.
std::vector<uint32_t> chromaprintFingerprint(const std::vector<int16_t>& samples, int sampleRate);

}  // namespace platform
