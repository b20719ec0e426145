#pragma once
// The file shelf: up to 24 files parked on the island, newest first, kept
// by path in the user defaults ("shelfPaths"). Nothing is copied, moved or
// watched; removing an entry never touches the file.
//
// Guarantees (main thread only):
// - Every change of `items` is published before it is saved.
// - `add` ignores what is not a file URL, files already on the shelf and
//   repeats within the same call.
// - Files that disappear stay until the next construction prunes them.
#include <filesystem>
#include <string>
#include <vector>

#include "rt/Published.h"

namespace platform {
class DefaultsStore;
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

    explicit ShelfStore(platform::DefaultsStore& defaults);

    const rt::Published<std::vector<Item>>& items() const { return items_; }

    // URLs as text: "file://" URLs (percent-encoded) or absolute paths.
    void add(const std::vector<std::string>& urls);
    void remove(const Item& item);
    void clear();
    void override(const std::vector<std::filesystem::path>& files);
    void prune();

    // The path of a file URL or absolute path; none for anything else.
    static std::optional<std::filesystem::path> filePath(const std::string& url);

private:
    void save();

    platform::DefaultsStore& defaults_;
    rt::Published<std::vector<Item>> items_{std::vector<Item>()};
};

// Whether a file drag hovers over the island's drop zone.
struct ShelfDropState {
    rt::Published<bool> isTargeted{false};
};

}  // namespace tools
