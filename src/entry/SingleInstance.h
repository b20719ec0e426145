#pragma once
// One running application per user and display: the menu-bar path holds an
// exclusive lock on a file of the user's runtime folder named after the
// display, for the life of the process (the kernel lets go of it when the
// process ends, however it ends).
//
// - A relaunch names its predecessor (`kRelaunchAfter` in its environment):
//   while the lock is held and that process is still there, the new one
//   waits for it to go (up to `relaunchWait`); a lock held once it has gone
//   means another copy was started meanwhile.
// - Without a display (the offscreen platform) there is no desktop to show
//   two islands on: nothing is locked.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace entry {

class SingleInstance {
public:
    static constexpr const char* kRelaunchAfter = "VELKA_RELAUNCH_AFTER";
    static constexpr std::chrono::seconds relaunchWait{10};

    // The lock file for this user and display; none without a display.
    static std::optional<std::filesystem::path> lockFile();
    // Takes the lock at `file` for the rest of the process (its descriptor
    // is kept open, closed on exec); `predecessor`: the process a relaunch
    // waits for.
    static bool acquire(const std::filesystem::path& file, std::optional<long> predecessor);
    // The check of the menu-bar path: true when this process may run on.
    static bool claim();
};

}  // namespace entry
