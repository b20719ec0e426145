#pragma once
// The "notification" control event of the simulated Mac: another
// application posts a notification, as the system records and shows it: a
// record in the notification database (made, with the tables the
// application reads, when missing) and a banner of the notification
// process. Replies typed on the island come back through "banner.answers".
#include <vector>

#include "platform/Folders.h"
#include "platform/SystemInfo.h"
#include "platform/sim/SimControlEvents.h"
#include "platform/sim/SimNotificationCenter.h"
#include "platform/sim/SimWorkspace.h"
#include "rt/MainLoop.h"

namespace entry {

std::vector<platform::SimControlEvent> notificationControlEvents(
    rt::MainLoop& loop, platform::SimNotificationCenter& center, platform::SimWorkspace& workspace,
    const platform::SystemInfo& system, const platform::Folders& folders);

// Makes the notification database with its tables where there is none yet,
// as a Mac has one from its first login; false when it cannot be written.
bool createNotificationDatabase(const platform::SystemInfo& system, const platform::Folders& folders);

}  // namespace entry
