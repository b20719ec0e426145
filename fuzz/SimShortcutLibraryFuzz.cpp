// Arbitrary bytes as the simulated Shortcuts library kept on disk: reading
// it must neither crash nor run away, what it keeps is a library the tool
// could have written, and writing that back reads as the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/sim/SimShortcuts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::SimShortcuts;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto library = SimShortcuts::decodeLibrary(bytes);
    if (!library) return 0;
    if (library->size() > SimShortcuts::maxLibraryShortcuts) std::abort();
    for (const auto& s : *library)
        if (s.name.empty() || (s.focus && s.focus->mode.empty())) std::abort();
    const auto again = SimShortcuts::decodeLibrary(SimShortcuts::encodeLibrary(*library));
    if (!again || again->size() != library->size()) std::abort();
    return 0;
}
