/*
 * Turns the identifier or name sent with a notification into a display name and an icon file by
 * searching the XDG data folders. identify() builds candidate identifiers, readEntry() looks for
 * each in the "applications" folders, and iconFile() finds the picture for the icon an entry
 * names. Earlier folders win over later ones. Results, including misses, are kept in a map under
 * the mutex, while the folder list stays as constructed, so look-ups may run on several threads.
 */
#include "platform/desktop/notifications/DesktopEntryIdentities.h"

#include <cstdlib>
#include <sstream>
#include <system_error>

#include "rt/Files.h"
#include "rt/Text.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

const char* const kThemes[] = {"Adwaita", "hicolor"};
// Tried in this order: 64 up to 256, then the smaller 48 and 32, and 512 last.
const char* const kSizes[] = {"64x64", "96x96", "128x128", "256x256", "48x48", "32x32", "512x512"};
const char* const kContexts[] = {"apps", "legacy", "status"};

// An unset, empty or relative value gives none, so that no folder depends on the current
// directory.
std::optional<fs::path> absolute(const char* value) {
    if (!value || !*value) return std::nullopt;
    fs::path p(value);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

bool isRegularFile(const fs::path& p) {
    // The overload with an error code gives false for a missing or unreachable path instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string trimmedValue(std::string_view value) {
    return rt::trimmed(value);
}

}  // namespace

std::vector<fs::path> DesktopEntryIdentities::dataFolders() {
    std::vector<fs::path> folders;
    if (auto dataHome = absolute(std::getenv("XDG_DATA_HOME")))
        folders.push_back(*dataHome);
    else if (auto home = absolute(std::getenv("HOME")))
        folders.push_back(*home / ".local/share");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // Empty parts are dropped by absolute(): "/a::/b" gives "/a", then an empty part at 3, then
    // "/b".
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (auto dir = absolute(list.substr(start, end - start).c_str())) folders.push_back(*dir);
        start = end + 1;
    }
    return folders;
}

DesktopEntryIdentities::DesktopEntryIdentities(std::vector<fs::path> dataFolders)
    : folders_(std::move(dataFolders)) {}

// The identifier becomes part of a file path, so slashes, a leading dot and ".." are refused:
// "org.gnome.Nautilus" passes, "../x" does not.
bool DesktopEntryIdentities::isEntryIdentifier(std::string_view id) {
    if (id.empty() || id.size() > 255 || id.front() == '.') return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return id.find("..") == std::string_view::npos;
}

std::optional<DesktopEntryIdentities::Identity> DesktopEntryIdentities::readEntry(const std::string& id) const {
    {
        std::lock_guard lock(mutex_);
        // A kept miss is returned as well, which spares searching every folder again.
        if (auto it = kept_.find(id); it != kept_.end()) return it->second;
    }
    // Files are read without the lock. Two threads may read the same entry at once; emplace()
    // below then keeps the first result.
    std::optional<Identity> found;
    for (const auto& folder : folders_) {
        const auto bytes = rt::readPlacedFile(folder / "applications" / (id + ".desktop"), maxEntryBytes);
        if (!bytes) continue;
        Identity identity{id, {}, {}};
        std::string iconName;
        bool inEntry = false;
        std::istringstream lines(*bytes);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.front() == '#') continue;
            if (line.front() == '[') {
                // Other groups, such as actions with a Name of their own, switch reading off
                // again.
                inEntry = line == "[Desktop Entry]";
                continue;
            }
            if (!inEntry) continue;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = trimmedValue(std::string_view(line).substr(0, eq));
            const std::string value = trimmedValue(std::string_view(line).substr(eq + 1));
            // The first plain key counts. A translated "Name[de]" is a different key and is passed
            // over.
            if (key == "Name" && identity.name.empty()) identity.name = rt::toValidUtf8(value);
            if (key == "Icon" && iconName.empty()) iconName = value;
        }
        // An entry without a name does not end the search; a later folder may hold a usable one.
        if (identity.name.empty()) continue;
        identity.icon = iconFile(iconName);
        found = std::move(identity);
        break;
    }
    std::lock_guard lock(mutex_);
    // A full map is emptied as a whole, which keeps the bound without tracking age.
    if (kept_.size() >= maxKept) kept_.clear();
    kept_.emplace(id, found);
    return found;
}

DesktopEntryIdentities::Identity DesktopEntryIdentities::identify(const std::string& desktopEntry,
                                                            const std::string& appName) const {
    std::vector<std::string> candidates;
    if (isEntryIdentifier(desktopEntry)) candidates.push_back(desktopEntry);
    // The application's name is tried when no identifier was sent: "Firefox" looks for
    // Firefox.desktop, then firefox.desktop. An identifier that was sent but not found goes
    // straight to the fallback below.
    if (desktopEntry.empty() && isEntryIdentifier(appName)) {
        candidates.push_back(appName);
        const std::string lower = rt::lowercased(appName);
        if (lower != appName) candidates.push_back(lower);
    }
    for (const auto& id : candidates)
        if (auto identity = readEntry(id)) return *identity;
    Identity none;
    none.entry = desktopEntry;
    none.name = appName.empty() ? desktopEntry : appName;
    return none;
}

fs::path DesktopEntryIdentities::iconFile(const std::string& icon) const {
    if (icon.empty() || icon.size() > 1024) return {};
    if (icon.front() == '/') {
        const fs::path path(icon);
        return isRegularFile(path) ? path : fs::path();
    }
    if (!isEntryIdentifier(icon)) return {};
    // The folder is the outermost loop: its 2 x 7 x 3 = 42 places are tried before the next
    // folder, so a fallback-theme icon here beats the usual theme further on.
    for (const auto& folder : folders_) {
        for (const char* theme : kThemes)
            for (const char* size : kSizes)
                for (const char* context : kContexts) {
                    auto candidate = folder / "icons" / theme / size / context / (icon + ".png");
                    if (isRegularFile(candidate)) return candidate;
                }
    }
    for (const auto& folder : folders_) {
        auto candidate = folder / "pixmaps" / (icon + ".png");
        if (isRegularFile(candidate)) return candidate;
    }
    return {};
}

}  // namespace platform
