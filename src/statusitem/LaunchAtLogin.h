#pragma once
// Starting the application when the user logs in, through the desktop's
// autostart folder: an entry "velkanotch.desktop" in
// $XDG_CONFIG_HOME/autostart naming the installed executable.
//
// Guarantees:
// - Switching on writes the whole entry atomically (a reader sees the old
//   file or the new one); switching off removes it. Both report a failure as
//   a text that names the file, and change nothing then. A path the entry
//   cannot hold (control characters other than line feed, tab and carriage
//   return; bytes that are not UTF-8) is refused that way before anything
//   is written: it could not be read back as the same command. So is a path
//   holding a percent sign: the desktop's loader (GLib's) looks the program
//   up before it turns "%%" into "%", finds none and never starts the entry.
// - The state is read back from the file every time: an entry is on unless
//   it is missing, not a regular file, larger than a desktop entry can be,
//   marked `Hidden=true` or `X-GNOME-Autostart-enabled=false` (how the
//   desktop's own settings switch an entry off), or its program's path holds
//   a percent sign (an entry that never starts).
// - Reading never writes: an entry the user edited by hand stays as it is
//   until the user switches launch at login here.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rt/Published.h"

namespace statusitem {

struct LaunchAtLogin {
    LaunchAtLogin() = delete;

    static constexpr const char* fileName = "velkanotch.desktop";
    static constexpr size_t maxEntryBytes = 64 * 1024;

    static std::filesystem::path entryPath(const std::filesystem::path& configHome);
    // The entry for `executable` (an absolute path); nothing when the path
    // cannot be one argument of the Exec key (see `quoteExec`).
    static std::optional<std::string> entry(const std::string& executable);
    // A path as one argument of a desktop entry's Exec key: double-quoted,
    // with the quote, backquote, dollar sign and backslash escaped by a
    // backslash; then, for the string value, every backslash doubled, line
    // feed, tab and carriage return written as their escapes, and every
    // percent sign doubled. Nothing for a path holding another control
    // character or bytes that are not UTF-8, which the format cannot hold.
    static std::optional<std::string> quoteExec(const std::string& path);
    // The arguments of the main group's first Exec key, read by the same
    // rules; nothing without that key or when it holds a field code or an
    // unclosed quote.
    static std::optional<std::vector<std::string>> execArguments(std::string_view text);

    static bool isEnabled(const std::filesystem::path& configHome);
    // Whether an entry's text leaves it switched on.
    static bool entryEnabled(std::string_view text);
    // Whether the desktop can start the entry's program (see `isEnabled`).
    static bool entryStarts(std::string_view text);
    // Nothing on success, else the reason.
    static std::optional<std::string> set(bool on, const std::filesystem::path& configHome,
                                          const std::string& executable);

    // The installed executable of this process.
    static std::string currentExecutable();
};

// The state the settings form shows: read at start, whenever the window is
// shown or the form appears, and after every switch.
class LaunchAtLoginModel {
public:
    LaunchAtLoginModel(std::filesystem::path configHome, std::string executable);

    rt::Published<bool> isEnabled{false};
    // The reason of the last failed switch; cleared by a successful one.
    rt::Published<std::optional<std::string>> error;

    void refresh();
    void set(bool on);

    const std::filesystem::path& configHome() const { return configHome_; }
    const std::string& executable() const { return executable_; }

private:
    std::filesystem::path configHome_;
    std::string executable_;
};

}  // namespace statusitem
