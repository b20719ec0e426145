#pragma once
// Which application a notification comes from, as the desktop knows it: its
// desktop entry (found by identifier in the "applications" folders of the
// XDG data folders) gives the name and the icon, and the icon themes give
// the icon's picture.
//
// - An identifier is looked up only when it is a plain desktop-entry name
//   (letters, digits, ".", "_", "-"; no path); anything else finds nothing.
// - Entries are read as placed files (non-blocking, regular, at most
//   `maxEntryBytes`); only the "[Desktop Entry]" group's Name and Icon count.
// - Icons: an absolute icon path in an entry is taken when it is a regular
//   file; a name is searched in the themes (the usual theme, then the
//   fallback), bitmaps only, sizes from 64 pixels up first, then the
//   pixmaps folders.
// - Answers are kept per identifier (at most `maxKept`). Any thread.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class DesktopEntryIdentities {
public:
    static constexpr size_t maxEntryBytes = 64 * 1024;
    static constexpr size_t maxKept = 512;

    struct Identity {
        // The entry's identifier, the name and the icon file (empty: none).
        std::string entry;
        std::string name;
        std::filesystem::path icon;
        bool operator==(const Identity&) const = default;
    };

    // The XDG data folders: $XDG_DATA_HOME (or ~/.local/share), then each of
    // $XDG_DATA_DIRS (or /usr/local/share:/usr/share).
    static std::vector<std::filesystem::path> dataFolders();

    explicit DesktopEntryIdentities(std::vector<std::filesystem::path> dataFolders = DesktopEntryIdentities::dataFolders());

    // The application for a desktop entry identifier, or, without one, the
    // entry named like `appName` (as it is, then lower-cased); none found:
    // named `appName` (or the identifier), without an icon.
    Identity identify(const std::string& desktopEntry, const std::string& appName) const;
    // The picture for an icon name (or an absolute path); empty when none.
    std::filesystem::path iconFile(const std::string& icon) const;

    static bool isEntryIdentifier(std::string_view id);

private:
    std::optional<Identity> readEntry(const std::string& id) const;

    std::vector<std::filesystem::path> folders_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::optional<Identity>> kept_;
};

}  // namespace platform
