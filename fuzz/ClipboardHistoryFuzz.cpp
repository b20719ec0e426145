// Arbitrary bytes as the clipboard history file ("history.json"): loading it
// must not crash or do anything undefined (dates out of range included), keep
// at most the history's item count, never name an image outside "Images",
// and give every entry a display title. Each input is written to a scratch
// folder of this process and read by a store as the application reads it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/Services.h"
#include "platform/sim/SimDefaults.h"
#include "platform/sim/SimFolders.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimSystemInfo.h"
#include "rt/Files.h"
#include "rt/VirtualLoop.h"
#include "tools/ClipboardItem.h"
#include "tools/ClipboardStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The image rows' title is one of the island's texts, which need the services.
    static platform::SimDefaults defaults;
    static platform::SimSystemInfo system;
    static platform::SimFolders simFolders("/nonexistent-velka-fuzz-home");
    static bool installed = [] {
        app::installServices({&defaults, &system, &simFolders});
        return true;
    }();
    (void)installed;
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() /
                 ("velka-fuzz-clipboard-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    static rt::VirtualLoop loop;
    static platform::SimPasteboard pasteboard;
    if (!rt::writeFileAtomic(folder / "history.json",
                             std::string(reinterpret_cast<const char*>(data), size)))
        std::abort();
    tools::ClipboardStore store(loop, pasteboard, folder);
    const auto& items = *store.items();
    if (items.size() > tools::ClipboardStore::maxItems) std::abort();
    for (const auto& item : items) {
        if (auto path = store.imagePath(item); path && path->parent_path() != store.imagesFolder())
            std::abort();
        (void)tools::displayTitle(item);
    }
    (void)tools::filterClipboard(items, "a b");
    return 0;
}
