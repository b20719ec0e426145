// Arbitrary text from the update server, read as an appcast feed: the
// parser must not crash, hang or do anything undefined; a refused feed
// yields no items, a read one never more than its cap; the release notes of
// each item go through the HTML item extraction, and versions compare as a
// strict order. Feeds reach their full size (fuzz/AppcastFeed.options):
// the extraction must stay linear in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/AppcastFeed.h"
#include "statusitem/WhatsNew.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto feed = platform::AppcastFeed::parse(text);
    if (!feed.ok() && !feed.items.empty()) std::abort();
    if (feed.items.size() > platform::AppcastFeed::kMaxItems) std::abort();
    for (const auto& item : feed.items) {
        (void)statusitem::WhatsNew::itemsFromHTML(item.description);
        if (platform::isNewerVersion(item.version, item.version)) std::abort();
        if (platform::isNewerVersion(item.version, item.shortVersion) &&
            platform::isNewerVersion(item.shortVersion, item.version))
            std::abort();
    }
    (void)statusitem::WhatsNew::itemsFromHTML(text);
    return 0;
}
