#include "ui/drawing/KeptImages.h"

#include <vector>

#include "rt/Memory.h"

namespace ui {

namespace {

struct KeptImagesStores {
    std::mutex mutex;
    std::vector<keptimages::Store*> stores;
};

KeptImagesStores& keptImagesStores() {
    // Never destroyed: the stores it lists are static locals of their own.
    static auto* stores = new KeptImagesStores;
    return *stores;
}

}  // namespace

namespace keptimages {

std::atomic<uint64_t>& clock() {
    static std::atomic<uint64_t> now{1};
    return now;
}

void enrol(Store* store) {
    auto& all = keptImagesStores();
    std::lock_guard lock(all.mutex);
    all.stores.push_back(store);
}

}  // namespace keptimages

uint64_t keptImagesMark() {
    // Uses from now on are stamped after the mark.
    return keptimages::clock().fetch_add(1, std::memory_order_relaxed) + 1;
}

size_t releaseKeptImagesUnusedSince(uint64_t mark) {
    auto& all = keptImagesStores();
    size_t left = 0;
    {
        std::lock_guard lock(all.mutex);
        for (keptimages::Store* s : all.stores) left += s->dropUnusedSince(mark);
    }
    rt::giveBackFreeMemory();
    return left;
}

size_t keptImagesBytes() {
    auto& all = keptImagesStores();
    std::lock_guard lock(all.mutex);
    size_t bytes = 0;
    for (keptimages::Store* s : all.stores) bytes += s->bytes();
    return bytes;
}

}  // namespace ui
