/*
 * Looks up an offered action by exact key; an empty action list yields false.
 */
#include "platform/NotificationServer.h"

#include <algorithm>

namespace platform {

bool DesktopNotification::hasAction(std::string_view key) const {
    return std::any_of(actions.begin(), actions.end(),
                       [key](const Action& action) { return action.key == key; });
}

}  // namespace platform
