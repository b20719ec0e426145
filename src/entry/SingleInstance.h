#pragma once
// One running application per user and display: the menu-bar path holds an
// exclusive lock on a file named after the display, for the life of the
// process (the kernel lets go of it when the process ends, however it ends).
//
// - The lock is keyed on the display itself, not on how it is spelled: every
//   spelling of a local X display (":0", ":0.1", "unix:0", "unix/:0") gives
//   the same key. A display reached over TCP ("localhost:10",
//   "127.0.0.1:10", "HOST:10", as ssh forwards one) is another X server
//   than the local one of that number, and has a key of its own.
// - The lock files lie in one folder per user, whatever the environment
//   says: the user's runtime folder the login manager made
//   (/run/user/<uid>), else a folder of our own in /tmp.
// - A lock another user could hold (a folder that is not the user's own or
//   that others may enter, a lock file of another owner) is not honoured:
//   this copy runs without the check and says so in one line on its error
//   output, so no one else can keep the application from starting.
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
#include <string_view>

namespace entry {

class SingleInstance {
public:
    static constexpr const char* kRelaunchAfter = "VELKA_RELAUNCH_AFTER";
    static constexpr std::chrono::seconds relaunchWait{10};

    enum class Outcome {
        held,           // this process holds the lock
        anotherRuns,    // another copy holds it
        notChecked,     // no lock that could be trusted: runs without one
    };

    // The key of a display name (`DISPLAY` or `WAYLAND_DISPLAY`): "x11-<n>"
    // for every spelling of local X display n, "x11-<host>-<n>" for one
    // reached over TCP (this machine's own names included), "wayland-<name>"
    // for a Wayland socket; empty for no display.
    static std::string displayKey(std::string_view display);
    // The lock file for this user and display; none without a display.
    static std::optional<std::filesystem::path> lockFile();
    // The socket on which the copy holding that lock takes the commands of
    // later starts (`--search`, `--clipboard`), in the same folder; none
    // without a display.
    static std::optional<std::filesystem::path> commandSocket();
    // The display the lock is named after, as the environment spells it.
    static std::string displayName();
    // Takes the lock at `file` for the rest of the process (its descriptor
    // is kept open, closed on exec); `predecessor`: the process a relaunch
    // waits for.
    static Outcome acquire(const std::filesystem::path& file, std::optional<long> predecessor);
    // The check of the menu-bar path: true when this process may run on.
    static bool claim();
};

}  // namespace entry
