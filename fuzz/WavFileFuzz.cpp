// Arbitrary bytes as the sound file the simulated microphones are told to
// hear (any file the control socket's peer names).
//
// Holds for every file: parsing neither crashes nor reads outside the bytes;
// a parsed sound has a usable format and no more samples than its bytes hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/sim/SimMicrophoneAudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto sound = platform::parseWav(bytes);
    if (!sound) return 0;
    if (sound->channels < 1 || sound->channels > 8 || sound->sampleRate < 1000 ||
        sound->sampleRate > 384000)
        std::abort();
    if (sound->samples.size() * 2 > size) std::abort();
    return 0;
}
