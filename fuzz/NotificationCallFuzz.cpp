// Arbitrary bytes as a Notify call's arguments, as another program sends
// them over the bus: the call's reading, the cleaning of its texts, its
// markup, its picture's pixels and its application's look-up must neither
// crash nor run away, and what comes out keeps the notification's bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/desktop/notifications/DesktopEntryIdentities.h"
#include "platform/desktop/notifications/DesktopNotificationServer.h"
#include "platform/desktop/notifications/NotificationText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const DesktopEntryIdentities applications(std::vector<std::filesystem::path>{});

    const auto args = dbus::Value::fromData("(susssasa{sv}i)", bytes);
    if (auto request = DesktopNotificationServer::read(args)) {
        const auto n = DesktopNotificationServer::prepare(*request, applications);
        if (n.summary.size() > DesktopNotification::maxSummaryBytes || n.body.size() > DesktopNotification::maxBodyBytes ||
            n.actions.size() > DesktopNotification::maxActions)
            std::abort();
        if (n.image && (n.image->width > NotificationImage::maxSide || n.image->height > NotificationImage::maxSide))
            std::abort();
    }

    const auto markup = NotificationMarkup::parse(bytes, 4096);
    if (markup.text.size() > 4096) std::abort();
    (void)cleanedNotificationText(bytes, 256, true);
    return 0;
}
