#pragma once
// Icons by name from the installed icon themes, found the way the icon theme
// conventions find them: the chosen theme, the themes it inherits from, then
// "hicolor", then the plain pixmap folders; within a theme the folder whose
// size fits (its "Fixed", "Scalable" or "Threshold" rule) first, else the
// nearest one.
//
// - Bitmaps are preferred to vector pictures, since a vector picture is
//   drawn at the size its file declares: a PNG of at least half the size
//   asked for wins over an SVG, an SVG over a smaller PNG.
// - An absolute icon path is used as it is when it is a regular file of a
//   picture type.
// - Each theme's "index.theme" is read once (regular files only, at most
//   256 KiB, 2048 folders); inheritance is followed 8 deep at most, each
//   theme once a look-up, and at most 64 themes are read in all, so a loop
//   of inheriting themes ends. Each theme's folders are listed once, when
//   the theme is first read (500,000 names in all), and a look-up costs one
//   search of those names per theme, however many folders it has.
// - Not thread-safe: one instance per thread (a scan makes its own).
#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class XdgIconTheme {
public:
    struct Folder {
        std::string path;  // relative to the theme, e.g. "48x48/apps"
        int size = 0;
        int scale = 1;
        int minSize = 0;
        int maxSize = 0;
        int threshold = 2;
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
        bool operator==(const Folder&) const = default;
    };
    struct Index {
        std::vector<std::string> inherits;
        std::vector<Folder> folders;
        bool operator==(const Index&) const = default;
    };

    // `roots`: the folders holding themes ($XDG_DATA_HOME/icons, ~/.icons,
    // each data folder's icons), most preferred first; `pixmaps` the plain
    // folders tried last.
    XdgIconTheme(std::vector<std::filesystem::path> roots, std::string theme,
                 std::vector<std::filesystem::path> pixmaps = {"/usr/share/pixmaps"});

    // The picture for an icon name (or absolute path) at about `size` pixels;
    // empty when there is none.
    std::filesystem::path find(std::string_view icon, int size = 64);

    // A theme's index.theme text, read as the format gives it.
    static std::optional<Index> parseIndex(std::string_view text);

private:
    struct Place {
        uint32_t folder;  // in the index
        uint32_t root;
    };
    struct Theme {
        std::string name;
        Index index;
        // Every file name the theme's folders hold, with where, in folder
        // then root order.
        std::unordered_map<std::string, std::vector<Place>> files;
    };
    const Theme* theme(const std::string& name);
    bool has(const std::filesystem::path& folder, const std::string& file);
    std::filesystem::path lookUp(const Theme& theme, const std::string& name, int size,
                                 const std::vector<const char*>& extensions, int minimumSize);
    std::filesystem::path inChain(const std::string& themeName, const std::string& name, int size,
                                  const std::vector<const char*>& extensions, int minimumSize,
                                  std::set<std::string>& visited, int depth);

    std::vector<std::filesystem::path> roots_;
    std::string theme_;
    std::vector<std::filesystem::path> pixmaps_;
    std::map<std::string, std::unique_ptr<Theme>> themes_;
    std::map<std::string, std::set<std::string>> listings_;
    size_t listedNames_ = 0;
};

}  // namespace platform
