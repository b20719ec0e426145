// Arbitrary bytes as a shortcut file handed to the simulated Shortcuts
// application (signed or not): reading it must neither crash nor run away,
// and a Focus action it finds names a mode.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/SimShortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool signedForm : {false, true}) {
        const auto decoded = platform::SimShortcuts::decode(bytes, signedForm);
        if (decoded && decoded->focus && decoded->focus->mode.empty()) std::abort();
    }
    return 0;
}
