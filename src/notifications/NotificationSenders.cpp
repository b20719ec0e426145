/*
 * Keeps the latest name and icon for each application identifier in one map that both functions
 * share, so a lookup returns what that application's last notification carried.
 */
#include "notifications/NotificationSenders.h"

#include <map>

namespace notifications::NotificationSenders {

namespace {

std::map<std::string, NotificationSender>& known() {
    static std::map<std::string, NotificationSender> senders;
    return senders;
}

}  // namespace

void remember(const platform::DesktopNotification& n) {
    const std::string id = n.applicationID();
    if (id.empty()) return;
    auto& senders = known();
    // At 512 entries a new identifier first empties the whole map, while a known one is just
    // updated, so the size stays within 512.
    if (senders.size() >= limit && !senders.count(id)) senders.clear();
    senders.insert_or_assign(id, NotificationSender{n.applicationName.empty() ? id : n.applicationName,
                                                    n.applicationIcon});
}

std::optional<NotificationSender> find(const std::string& applicationID) {
    auto& senders = known();
    auto it = senders.find(applicationID);
    if (it == senders.end()) return std::nullopt;
    return it->second;
}

}  // namespace notifications::NotificationSenders
