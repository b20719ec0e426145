/*
 * Turns an icon name and a pixel size into the path of a picture file. find() cleans the name and
 * makes three passes over the configured theme and then hicolor, each with its own extensions and
 * least size. For a pass, inChain() walks a theme and its parents, theme() loads and caches one
 * theme, and lookUp() ranks the files it holds; the pixmap folders come last, through has().
 * Folder listings are kept from first use, so a file added later is not seen, while one that has
 * gone is caught by a stat before it is returned.
 */
#include "platform/desktop/apps/XdgIconTheme.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <tuple>

#include "rt/Files.h"

namespace platform {

namespace {

constexpr size_t kMaxIndexBytes = 256 * 1024;
constexpr size_t kMaxFolders = 2048;
constexpr size_t kMaxInherits = 16;
constexpr int kMaxThemeDepth = 8;
// Themes read in all, however they inherit: a loop across many user themes
// stops here.
constexpr size_t kMaxThemes = 64;
// The first limit stops one huge folder; the second counts names over all themes and pixmap
// folders together, through listedNames_.
constexpr size_t kMaxListedPerFolder = 20000;
constexpr size_t kMaxListedNames = 500000;
constexpr int kMaxSize = 4096;

std::string_view indexTrimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Trims each item and drops empty ones, so "a, ,b," gives a and b, and the limit counts kept items
// only. The loop also runs when start equals the size, so that the text after the last comma is
// looked at.
std::vector<std::string> commaList(std::string_view text, size_t limit) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size() && out.size() < limit) {
        size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const auto item = indexTrimmed(text.substr(start, end - start));
        if (!item.empty()) out.emplace_back(item);
        start = end + 1;
    }
    return out;
}

// The whole trimmed text must be one number from low to high: "48px", "+48", an overflow or an
// empty text gives nothing, and the caller then takes its default or drops the folder.
std::optional<int> indexInteger(std::string_view text, int low, int high) {
    text = indexTrimmed(text);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// A name that stays one component of a path.
bool plainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A theme folder path: relative components only.
bool relativeFolder(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const auto part = path.substr(start, end - start);
        // An empty part stands for "a//b" and also for a trailing slash: after "apps/" start
        // equals the size and one last empty part is taken. Without the ".." test a theme could
        // name folders outside its own.
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool folderMatches(const XdgIconTheme::Folder& f, int size) {
    using Type = XdgIconTheme::Folder::Type;
    // The size asked for is unscaled, so a folder of scale 2 is never an exact fit; it can still
    // win by distance.
    if (f.scale != 1) return false;
    switch (f.type) {
        case Type::fixed: return f.size == size;
        case Type::scalable: return f.minSize <= size && size <= f.maxSize;
        // A folder of size 48 with threshold 2 fits 46 to 50.
        case Type::threshold: return f.size - f.threshold <= size && size <= f.size + f.threshold;
    }
    return false;
}

// Distances are in scaled pixels: a fixed folder of 32 at scale 2 counts as 64 and is 16 away from
// 48. For a threshold folder, size and threshold decide whether the size lies outside, but the
// distance is measured to minSize or maxSize, which parseIndex() sets to the size when the index
// gives none. So 48 with threshold 2, asked for 64, is 16 away and not 14.
int folderDistance(const XdgIconTheme::Folder& f, int size) {
    using Type = XdgIconTheme::Folder::Type;
    const int s = f.scale;
    switch (f.type) {
        case Type::fixed: return std::abs(f.size * s - size);
        case Type::scalable:
            if (size < f.minSize * s) return f.minSize * s - size;
            if (size > f.maxSize * s) return size - f.maxSize * s;
            return 0;
        case Type::threshold:
            if (size < (f.size - f.threshold) * s) return f.minSize * s - size;
            if (size > (f.size + f.threshold) * s) return size - f.maxSize * s;
            return 0;
    }
    return INT_MAX;
}

// Asked only for absolute paths. The comparison minds case, so ".PNG" is refused.
bool isPicture(const std::filesystem::path& file) {
    const auto ext = file.extension().string();
    return ext == ".png" || ext == ".svg" || ext == ".xpm" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

XdgIconTheme::XdgIconTheme(std::vector<std::filesystem::path> roots, std::string theme,
                           std::vector<std::filesystem::path> pixmaps)
    : roots_(std::move(roots)), theme_(std::move(theme)), pixmaps_(std::move(pixmaps)) {}

// Works in two stages: the text is split into groups of keys in file order, then the "Icon Theme"
// group tells which folder groups to read. Only a missing "Icon Theme" group gives no result; a
// folder with a bad path, no group of its own or no valid Size is dropped by itself.
std::optional<XdgIconTheme::Index> XdgIconTheme::parseIndex(std::string_view text) {
    struct Group {
        std::string name;
        std::map<std::string, std::string, std::less<>> keys;
    };
    std::vector<Group> groups;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = indexTrimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || groups.size() > kMaxFolders + 1) {
                groups.push_back({});  // keys of a broken header belong nowhere
                continue;
            }
            // A lone "[" has failed the test on its last character, so the line has two characters
            // at least and size() - 2 cannot wrap.
            groups.push_back({std::string(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        if (groups.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // When a key comes twice in a group, try_emplace keeps the first value.
        groups.back().keys.try_emplace(std::string(indexTrimmed(line.substr(0, eq))),
                                       std::string(indexTrimmed(line.substr(eq + 1))));
    }
    const Group* main = nullptr;
    for (const auto& g : groups)
        if (g.name == "Icon Theme") {
            main = &g;
            break;
        }
    if (!main) return std::nullopt;
    // A missing key reads as empty text, which commaList() turns into no items and indexInteger()
    // into nothing.
    auto value = [](const Group& g, std::string_view key) -> std::string_view {
        auto it = g.keys.find(key);
        return it == g.keys.end() ? std::string_view() : std::string_view(it->second);
    };
    Index index;
    for (auto& parent : commaList(value(*main, "Inherits"), kMaxInherits))
        if (plainName(parent)) index.inherits.push_back(std::move(parent));
    // The first group of a name counts, as a linear search would find it.
    std::map<std::string_view, const Group*> byName;
    // The views and pointers in byName point into groups, so groups must not change from here on.
    for (const auto& g : groups) byName.emplace(g.name, &g);
    auto folders = commaList(value(*main, "Directories"), kMaxFolders);
    // Scaled folders follow the plain ones and get only what is left of the limit.
    for (auto& scaled : commaList(value(*main, "ScaledDirectories"), kMaxFolders))
        if (folders.size() < kMaxFolders) folders.push_back(std::move(scaled));
    for (const auto& path : folders) {
        if (!relativeFolder(path)) continue;
        const auto named = byName.find(path);
        if (named == byName.end()) continue;
        const Group* group = named->second;
        const auto size = indexInteger(value(*group, "Size"), 1, kMaxSize);
        if (!size) continue;
        Folder f;
        f.path = path;
        f.size = *size;
        f.scale = indexInteger(value(*group, "Scale"), 1, 16).value_or(1);
        // Without MinSize or MaxSize, the folder's own size stands in, so a bare "Scalable" folder
        // fits that one size.
        f.minSize = indexInteger(value(*group, "MinSize"), 1, kMaxSize).value_or(f.size);
        f.maxSize = indexInteger(value(*group, "MaxSize"), 1, kMaxSize).value_or(f.size);
        f.threshold = indexInteger(value(*group, "Threshold"), 0, kMaxSize).value_or(2);
        const auto type = value(*group, "Type");
        f.type = type == "Fixed"      ? Folder::Type::fixed
                 : type == "Scalable" ? Folder::Type::scalable
                                      : Folder::Type::threshold;
        index.folders.push_back(std::move(f));
    }
    return index;
}

// Gives a theme from the cache or loads it. The first root whose index.theme can be parsed
// supplies the index, but pictures are gathered from the theme's folder in every root. The pointer
// stays good as long as this object, since themes_ owns the theme and drops nothing.
const XdgIconTheme::Theme* XdgIconTheme::theme(const std::string& name) {
    if (!plainName(name)) return nullptr;
    if (auto it = themes_.find(name); it != themes_.end()) return it->second.get();
    std::unique_ptr<Theme> found;
    for (const auto& root : roots_) {
        const auto text = rt::readPlacedFile(root / name / "index.theme", kMaxIndexBytes);
        if (!text) continue;
        if (auto index = parseIndex(*text)) {
            found = std::make_unique<Theme>(Theme{name, std::move(*index)});
            break;
        }
    }
    // The fallback every look-up ends in is never the one crowded out.
    if (found && themes_.size() >= kMaxThemes && name != "hicolor") found.reset();
    if (found) {
        // Each folder of each root listed once, for every look-up after.
        for (uint32_t f = 0; f < found->index.folders.size(); ++f)
            for (uint32_t r = 0; r < roots_.size(); ++r) {
                if (listedNames_ >= kMaxListedNames) break;
                std::error_code ec;
                // A folder that is missing in this root sets ec, and the loop below does not run.
                std::filesystem::directory_iterator entries(roots_[r] / name / found->index.folders[f].path, ec);
                size_t listed = 0;
                for (std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
                    if (++listed > kMaxListedPerFolder || listedNames_ >= kMaxListedNames) break;
                    ++listedNames_;
                    found->files[entries->path().filename().string()].push_back({f, r});
                }
            }
    }
    const Theme* theme = found.get();
    // A null entry is kept for a name that was not found, so the roots are not searched for it
    // again; it counts towards kMaxThemes too.
    themes_.emplace(name, std::move(found));
    return theme;
}

// Lists a pixmap folder on its first use. Once the total of names is reached, a folder not yet
// listed is cached as empty, and nothing in it is found.
bool XdgIconTheme::has(const std::filesystem::path& folder, const std::string& file) {
    auto it = listings_.find(folder.string());
    if (it == listings_.end()) {
        std::set<std::string> names;
        if (listedNames_ < kMaxListedNames) {
            std::error_code ec;
            std::filesystem::directory_iterator entries(folder, ec);
            for (std::filesystem::directory_iterator end; !ec && entries != end; entries.increment(ec)) {
                if (names.size() >= kMaxListedPerFolder) break;
                names.insert(entries->path().filename().string());
            }
            listedNames_ += names.size();
        }
        it = listings_.emplace(folder.string(), std::move(names)).first;
    }
    if (!it->second.count(file)) return false;
    // Listed once; whether it is (still) a picture file is asked each time.
    struct stat info {};
    return ::stat((folder / file).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::filesystem::path XdgIconTheme::lookUp(const Theme& theme, const std::string& name, int size,
                                           const std::vector<const char*>& extensions,
                                           int minimumSize) {
    // The order a folder-by-folder search would try them in: folders that
    // fit the size first, in the index's order (each root, then each
    // extension, within a folder); else the nearest size, the earliest of
    // equals. Only the files a folder holds are candidates, so a theme of
    // thousands of folders costs a lookup, not thousands of them.
    struct Candidate {
        int distance;
        uint32_t folder, root;
        size_t extension;
        // Exact fits carry distance 0, so among them the folder's place in the index decides, then
        // the root, then the extension.
        bool operator<(const Candidate& o) const {
            return std::tie(distance, folder, root, extension) <
                   std::tie(o.distance, o.folder, o.root, o.extension);
        }
    };
    std::vector<Candidate> exact, near;
    for (size_t e = 0; e < extensions.size(); ++e) {
        const auto found = theme.files.find(name + extensions[e]);
        if (found == theme.files.end()) continue;
        for (const auto& place : found->second) {
            const auto& folder = theme.index.folders[place.folder];
            if (folderMatches(folder, size)) exact.push_back({0, place.folder, place.root, e});
            // The largest size a folder serves is what counts: one of size 16 with MaxSize 256
            // passes a minimum of 24. An exact fit may stand in this list as well, which at worst
            // repeats a failed stat.
            if (std::max(folder.size, folder.maxSize) * folder.scale >= minimumSize)
                near.push_back({folderDistance(folder, size), place.folder, place.root, e});
        }
    }
    for (auto* list : {&exact, &near}) {
        std::sort(list->begin(), list->end());
        for (const auto& c : *list) {
            const auto file = roots_[c.root] / theme.name / theme.index.folders[c.folder].path /
                              (name + extensions[c.extension]);
            // Listed once; whether it is (still) a picture file is asked each time.
            struct stat info {};
            if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return file;
        }
    }
    return {};
}

// Goes depth first: the theme itself, then each parent with all its ancestors before the next
// parent. The whole walk shares visited, so a theme reached in two ways is searched once and a
// loop ends. Depths 0 to 8 are searched, nine themes in a line.
std::filesystem::path XdgIconTheme::inChain(const std::string& themeName, const std::string& name,
                                            int size, const std::vector<const char*>& extensions,
                                            int minimumSize, std::set<std::string>& visited,
                                            int depth) {
    if (depth > kMaxThemeDepth || !visited.insert(themeName).second) return {};
    const Theme* t = theme(themeName);
    if (!t) return {};
    if (auto found = lookUp(*t, name, size, extensions, minimumSize); !found.empty()) return found;
    for (const auto& parent : t->index.inherits)
        if (auto found = inChain(parent, name, size, extensions, minimumSize, visited, depth + 1);
            !found.empty())
            return found;
    return {};
}

std::filesystem::path XdgIconTheme::find(std::string_view icon, int size) {
    if (icon.empty() || icon.size() > 1024 || icon.find('\0') != std::string_view::npos) return {};
    // An absolute path either is the answer or there is none; the themes are not tried for it.
    if (icon.front() == '/') {
        const std::filesystem::path file(icon);
        struct stat info {};
        if (isPicture(file) && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return file;
        return {};
    }
    if (!plainName(icon)) return {};
    std::string name(icon);
    // A name is written without its extension, but not always.
    for (const char* ext : {".png", ".svg", ".xpm"})
        if (name.size() > 4 && name.ends_with(ext)) name.resize(name.size() - 4);
    if (size < 1 || size > kMaxSize) size = 64;

    // Each start gets a fresh visited set, so hicolor is tried in its own right even when the
    // first chain has passed through it.
    auto themes = [&](const std::vector<const char*>& extensions, int minimumSize) {
        for (const std::string& start : {theme_, std::string("hicolor")}) {
            std::set<std::string> visited;
            if (auto found = inChain(start, name, size, extensions, minimumSize, visited, 0);
                !found.empty())
                return found;
        }
        return std::filesystem::path();
    };
    // Asked for 48, this takes a PNG from folders that reach 24 pixels, then any SVG, then any PNG
    // or XPM however small. Each pass covers both starting themes, so a large enough PNG in
    // hicolor wins over an SVG of the chosen theme.
    if (auto found = themes({".png"}, size / 2); !found.empty()) return found;
    if (auto found = themes({".svg"}, 0); !found.empty()) return found;
    if (auto found = themes({".png", ".xpm"}, 0); !found.empty()) return found;
    // No size is known for these folders: the first folder and extension that has the name wins.
    for (const auto& folder : pixmaps_)
        for (const char* ext : {".png", ".svg", ".xpm"})
            if (has(folder, name + ext)) return folder / (name + ext);
    return {};
}

}  // namespace platform
