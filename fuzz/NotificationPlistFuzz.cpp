// Arbitrary bytes as a notification record's data blob: the property-list
// decoder (binary, XML and old ASCII), the monitor's record decoding and the
// skeleton report must neither crash nor run away on any of them.
#include <cstddef>
#include <cstdint>
#include <span>

#include "notifications/NotificationMonitor.h"
#include "notifications/NotificationStore.h"
#include "platform/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace notifications;
    const std::span<const uint8_t> bytes(data, size);

    (void)platform::decodePropertyList(bytes);

    SqlRow row;
    row.set("rec_id", int64_t{1});
    row.set("data", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    (void)NotificationMonitor::item(row, rt::WallTime{});

    (void)NotificationStore::skeleton(bytes);
    return 0;
}
