#pragma once
// The file shelf: up to 24 files parked on the island, newest first, kept
// by path in the user defaults ("shelfPaths"). Nothing is copied, moved or
// watched; removing an entry never touches the file.
//
// Guarantees (main thread only):
// - Every change of `items` is published before it is saved.
// - `add` ignores what is not a local file (ShelfFiles.h), files already on
//   the shelf and repeats within the same call; its cost follows the number
//   of URLs read, not their square.
// - Files that disappear stay until the next construction prunes them.
// - `icon` asks the workspace once per path for the life of the store.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rt/Published.h"
#include "ui/drawing/Image.h"

namespace platform {
class DefaultsStore;
class Sharing;
class Workspace;
}

namespace tools {

class ShelfStore {
public:
    struct Item {
        std::filesystem::path url;  // the file's path
        std::string id() const { return url.string(); }
        bool operator==(const Item&) const = default;
    };

    static constexpr size_t maxItems = 24;
    static constexpr const char* defaultsKey = "shelfPaths";

    ShelfStore(platform::DefaultsStore& defaults, platform::Workspace& workspace,
               platform::Sharing& sharing);

    const rt::Published<std::vector<Item>>& items() const { return items_; }

    // URLs as text: "file://" URLs (percent-encoded) or absolute paths.
    void add(const std::vector<std::string>& urls);
    void remove(const Item& item);
    void clear();
    void override(const std::vector<std::filesystem::path>& files);
    void prune();
    // The file's icon drawn at 96 × 96 pixels as a 48-point image; none when
    // the workspace has no image for it (views draw their stand-in). Each
    // path is asked for once and then served from the cache.
    const std::optional<ui::Image>& icon(const Item& item);
    // Sends the items (all of them when none are given) to a nearby device;
    // does nothing without such a service or without files.
    void airDrop(const std::optional<std::vector<Item>>& items = std::nullopt);
    // Whether the system can send files to nearby devices at all; without
    // it the shelf offers no share button.
    bool canShare() const;

    // The path of a local file URL or absolute path; none for anything else.
    static std::optional<std::filesystem::path> filePath(const std::string& url);

private:
    void save();

    platform::DefaultsStore& defaults_;
    platform::Workspace& workspace_;
    platform::Sharing& sharing_;
    rt::Published<std::vector<Item>> items_{std::vector<Item>()};
    // By path; entries stay while the store lives.
    std::map<std::string, std::optional<ui::Image>> icons_;
};

// Whether a file drag hovers over the island's drop zone.
struct ShelfDropState {
    rt::Published<bool> isTargeted{false};
};

}  // namespace tools
