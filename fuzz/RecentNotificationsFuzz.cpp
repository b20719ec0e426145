// Arbitrary bytes as the recent notifications' file: reading it must
// neither crash nor run away, keep its bounds, and what it read must come
// back the same through a write.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "notifications/RecentNotifications.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using notifications::RecentNotifications;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto items = RecentNotifications::decode(bytes);
    if (items.size() > RecentNotifications::limit) std::abort();
    const auto again = RecentNotifications::decode(RecentNotifications::encode(items));
    if (again.size() != items.size()) std::abort();
    for (size_t i = 0; i < items.size(); ++i)
        if (again[i].id != items[i].id || again[i].title != items[i].title || again[i].body != items[i].body)
            std::abort();
    return 0;
}
