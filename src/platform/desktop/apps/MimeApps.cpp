/*
 * Finds the desktop entry file of the application that opens a MIME type. The environment is first
 * turned into ordered folder lists and desktop names, and the lookup then works only from those.
 * It reads the association lists from the highest precedence to the lowest, then the applications
 * folders' caches, all through the same line parser. An entry id counts only once it resolves to a
 * regular file in one of the applications folders, so names of uninstalled applications fall
 * through to the next candidate.
 */
#include "platform/desktop/apps/MimeApps.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "rt/Files.h"

namespace platform {

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits at ';', dropping blank items and those past the 64th: " a.desktop;;b.desktop;" gives two.
// The items are copies, so they outlive the text they came from.
std::vector<std::string> items(std::string_view value) {
    std::vector<std::string> out;
    while (!value.empty()) {
        const auto end = value.find(';');
        const auto item = trimmed(value.substr(0, end));
        if (!item.empty() && out.size() < 64) out.emplace_back(item);
        value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    }
    return out;
}

// The fallback applies only when the variable is unset or empty. Relative entries are dropped, so
// a variable holding nothing else gives no folders at all.
std::vector<std::filesystem::path> folders(const char* variable, const char* fallback,
                                           std::string_view below) {
    std::vector<std::filesystem::path> out;
    const char* set = std::getenv(variable);
    std::string_view list = set && *set ? set : fallback;
    while (!list.empty()) {
        const auto end = list.find(':');
        const auto dir = list.substr(0, end);
        if (!dir.empty() && dir.front() == '/') out.push_back(std::filesystem::path(dir) / below);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
    }
    return out;
}

// A relative value counts as unset and falls through to HOME; without an absolute HOME either,
// there is no folder.
std::optional<std::filesystem::path> home(const char* variable, const char* belowHome) {
    if (const char* set = std::getenv(variable); set && *set == '/') return std::filesystem::path(set);
    if (const char* user = std::getenv("HOME"); user && *user == '/')
        return std::filesystem::path(user) / belowHome;
    return std::nullopt;
}

// An entry id's file in the applications folders, a regular file only.
std::optional<std::filesystem::path> installed(const std::vector<std::filesystem::path>& folders,
                                               const std::string& id) {
    // Ids come from file text, so one with a '/' is refused: joined to a folder, it could name a
    // file elsewhere.
    if (id.empty() || id.find('/') != std::string::npos || id.front() == '.' ||
        !id.ends_with(".desktop"))
        return std::nullopt;
    for (const auto& folder : folders) {
        const auto file = folder / id;
        struct stat st {};
        // stat follows links, so a link to a regular file counts too.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return file;
    }
    return std::nullopt;
}

}  // namespace

// The order of the folders is their precedence: the user's own come before the system's.
MimeApps::Places MimeApps::fromEnvironment() {
    Places places;
    if (auto config = home("XDG_CONFIG_HOME", ".config")) places.configFolders.push_back(*config);
    for (auto& dir : folders("XDG_CONFIG_DIRS", "/etc/xdg", "")) places.configFolders.push_back(dir);
    if (auto data = home("XDG_DATA_HOME", ".local/share"))
        places.applicationFolders.push_back(*data / "applications");
    for (auto& dir : folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share", "applications"))
        places.applicationFolders.push_back(dir);
    if (const char* desktops = std::getenv("XDG_CURRENT_DESKTOP"))
        for (std::string_view list = desktops; !list.empty();) {
            const auto end = list.find(':');
            std::string name(list.substr(0, end));
            // The names become file name prefixes in lower case: "ubuntu:GNOME" leads to
            // "ubuntu-mimeapps.list", then "gnome-mimeapps.list".
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (!name.empty() && name.find('/') == std::string::npos && places.desktops.size() < 8)
                places.desktops.push_back(name);
            list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        }
    return places;
}

// Collects the ids listed for exactly this type. Repeated lines and groups add up in file order,
// and lines outside the known groups are ignored.
MimeApps::Lines MimeApps::read(std::string_view text, std::string_view type) {
    Lines lines;
    std::string_view group;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        // Advanced before any `continue`, or a skipped line would be read forever.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            group = line;
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string_view::npos || trimmed(line.substr(0, eq)) != type) continue;
        auto value = items(line.substr(eq + 1));
        std::vector<std::string>* into = nullptr;
        if (group == "[Default Applications]") into = &lines.defaults;
        // A cache's group fills the same list as added associations, so one parser serves both
        // kinds of file.
        if (group == "[Added Associations]" || group == "[MIME Cache]") into = &lines.added;
        if (group == "[Removed Associations]") into = &lines.removed;
        if (into) into->insert(into->end(), value.begin(), value.end());
    }
    return lines;
}

std::optional<std::filesystem::path> MimeApps::defaultFor(const Places& places, std::string_view type) {
    std::vector<std::filesystem::path> lists;
    auto each = [&](const std::filesystem::path& folder) {
        for (const auto& desktop : places.desktops) lists.push_back(folder / (desktop + "-mimeapps.list"));
        lists.push_back(folder / "mimeapps.list");
    };
    for (const auto& folder : places.configFolders) each(folder);
    for (const auto& folder : places.applicationFolders) each(folder);
    // Cuts from the end, so the lists of lowest precedence go first.
    if (lists.size() > maxFiles) lists.resize(maxFiles);

    std::vector<std::string> removed;
    std::vector<std::string> associated;
    auto isRemoved = [&](const std::string& id) {
        return std::find(removed.begin(), removed.end(), id) != removed.end();
    };
    for (const auto& list : lists) {
        auto text = rt::readPlacedFile(list, maxFileBytes);
        if (!text) continue;
        const auto lines = read(*text, type);
        // An installed default ends the search at once, whatever was removed or added in lists
        // read earlier.
        for (const auto& id : lines.defaults)
            if (auto file = installed(places.applicationFolders, id)) return file;
        // Removals go in before this list's additions, so they also cancel those. They reach lists
        // of lower precedence but not earlier ones: an id the user's list adds stays even if a
        // system list removes it.
        removed.insert(removed.end(), lines.removed.begin(), lines.removed.end());
        for (const auto& id : lines.added)
            if (!isRemoved(id)) associated.push_back(id);
    }
    // Tried only after every list was searched for a default, so a default in the last list beats
    // an association added in the first.
    for (const auto& id : associated)
        if (auto file = installed(places.applicationFolders, id)) return file;
    size_t caches = 0;
    for (const auto& folder : places.applicationFolders) {
        // Counts folders, including those without a readable cache.
        if (++caches > maxFiles) break;
        auto text = rt::readPlacedFile(folder / "mimeinfo.cache", maxFileBytes);
        if (!text) continue;
        for (const auto& id : read(*text, type).added)
            if (!isRemoved(id))
                if (auto file = installed(places.applicationFolders, id)) return file;
    }
    return std::nullopt;
}

}  // namespace platform
