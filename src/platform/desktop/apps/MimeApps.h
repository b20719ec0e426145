#pragma once
// The desktop's default application for a file type, read the way the
// freedesktop MIME applications lists are meant to be read, without running
// anything:
//
// - The lists are "mimeapps.list" files (and "DESKTOP-mimeapps.list" for
//   each desktop of XDG_CURRENT_DESKTOP, before the plain one) in
//   $XDG_CONFIG_HOME, each of $XDG_CONFIG_DIRS, then the "applications"
//   folders of $XDG_DATA_HOME and each of $XDG_DATA_DIRS, most important
//   first.
// - The default is the first entry, in that order, of a "[Default
//   Applications]" line for the type whose desktop entry exists; failing
//   that, the first of the "[Added Associations]", then of each applications
//   folder's "mimeinfo.cache", that a "[Removed Associations]" line of a
//   list as important or more does not take away.
// - Each file is read as outside data: a regular file only, opened without
//   blocking (a FIFO is passed over at once), at most `maxFileBytes`, and at
//   most `maxFiles` of them. Desktop entries are looked for by their ids'
//   file names; none is parsed here.
// Pure and safe from any thread, apart from the files it reads.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MimeApps {
    static constexpr size_t maxFileBytes = 256 * 1024;
    static constexpr size_t maxFiles = 64;

    struct Places {
        std::vector<std::filesystem::path> configFolders;        // $XDG_CONFIG_HOME first
        std::vector<std::filesystem::path> applicationFolders;   // $XDG_DATA_HOME/applications first
        std::vector<std::string> desktops;                       // XDG_CURRENT_DESKTOP, lowered
    };
    static Places fromEnvironment();

    // One list's lines for `type`, each split at ';' (empty items dropped),
    // by group.
    struct Lines {
        std::vector<std::string> defaults, added, removed;
    };
    static Lines read(std::string_view text, std::string_view type);

    // The default application's desktop entry file for `type`.
    static std::optional<std::filesystem::path> defaultFor(const Places& places, std::string_view type);
};

}  // namespace platform
