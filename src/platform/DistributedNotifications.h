#pragma once
// Notifications posted by name between processes of the same user session
// (the screen lock and unlock, debugging hooks).
//
// Guarantees:
// - Observers run on the main thread, in the order they were added, with the
//   notification's object (a string, when it carries one).
// - Only notifications posted after an observer was added reach it.
#include <optional>
#include <string>
#include <string_view>

#include "rt/Published.h"

namespace platform {

class DistributedNotifications {
public:
    virtual ~DistributedNotifications() = default;
    virtual rt::Publisher<std::optional<std::string>> observe(std::string_view name) = 0;
};

}  // namespace platform
