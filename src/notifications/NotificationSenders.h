#pragma once
// The applications that sent notifications through the desktop's
// notification service, as the service found them (a desktop entry's name
// and icon), for views that know a sender only by its identifier.
//
// Kept for the life of the process, at most `limit` (the oldest knowledge
// goes first when full). Main thread only.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/NotificationServer.h"

namespace notifications {

struct NotificationSender {
    std::string name;
    std::filesystem::path icon;
};

namespace NotificationSenders {

inline constexpr size_t limit = 512;

void remember(const platform::DesktopNotification& notification);
std::optional<NotificationSender> find(const std::string& applicationID);

}  // namespace NotificationSenders

}  // namespace notifications
