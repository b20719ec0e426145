#pragma once
// The clipboard history: what the user copies (text, links, images, file
// lists), newest first, at most 200 items, kept in "history.json" with a
// PNG copy of every image in the folder "Images" beside it.
//
// Guarantees (main thread only):
// - While running, the pasteboard's change count is polled every 0.5 s; the
//   store's own writes and content marked concealed, transient or generated
//   are never recorded.
// - Items older than `retention` leave when they expire, also while the
//   store runs (a wall-clock work item waits for the next expiry), and at
//   `start` and `prune`.
// - The history file is outside input: an entry that does not decode is
//   skipped and the rest kept; before the first save overwrites a file that
//   held skipped entries, the file is kept as "history.damaged.json". Image
//   names must be plain "*.png" names inside "Images": a crafted name can
//   neither make the store read nor delete a file anywhere else.
// - The folders are made with mode 0700, the files written with mode 0600.
// - Every change of `items` is published once.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rt/MainLoop.h"
#include "rt/Published.h"
#include "tools/ClipboardItem.h"

namespace platform {
class Pasteboard;
class Workspace;
}  // namespace platform

namespace tools {

class ClipboardStore {
public:
    using Item = ClipboardItem;
    enum class Access { allowed, needsPermission, denied };

    static constexpr size_t maxItems = 200;
    static constexpr size_t maxTextGraphemes = 100000;
    static constexpr size_t maxImageBytes = 8388608;
    static constexpr rt::Duration pollInterval = std::chrono::milliseconds(500);

    // `directory`: the history folder ("Velka Notch/Clipboard" in
    // Application Support is the application's). Loads the history; makes
    // no folder and writes nothing.
    ClipboardStore(rt::MainLoop& loop, platform::Pasteboard& pasteboard,
                   std::filesystem::path directory);
    ~ClipboardStore();
    ClipboardStore(const ClipboardStore&) = delete;
    ClipboardStore& operator=(const ClipboardStore&) = delete;

    const rt::Published<std::vector<Item>>& items() const { return items_; }
    const rt::Published<Access>& access() const { return access_; }
    const rt::Published<bool>& neverAsked() const { return neverAsked_; }
    const rt::Published<bool>& isRunning() const { return isRunning_; }
    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path imagesFolder() const { return directory_ / "Images"; }
    // The PNG of an image item; none when its name is not a plain PNG name.
    std::optional<std::filesystem::path> imagePath(const Item& item) const;

    double retention() const { return retention_; }
    // Seconds; reschedules the expiry of the oldest item (no prune here).
    void setRetention(double seconds);

    void start();
    void stop();
    void poll();
    void refreshAccess();
    // Reads the pasteboard's text once and drops it: where reading is
    // guarded, the first read is what makes the system ask the user.
    void requestAccess();
    static constexpr const char* pasteboardPrivacy =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Pasteboard";
    static void openPrivacySettings(platform::Workspace& workspace);
    void add(Item item);
    void remove(const Item& item, bool keepImage);
    void remove(const Item& item) { remove(item, false); }
    void deleteItem(const Item& item);
    void save();
    // Writes the item back and moves it to the front. False when it could
    // not be written (an image whose file is gone): the pasteboard and the
    // history are then left as they were.
    bool copy(const Item& item);
    void clear();
    void prune(rt::WallTime now);

    // The type identifiers whose presence keeps a copy out of the history.
    static const std::vector<std::string>& skippedTypes();
    static bool isLink(const std::string& text);

private:
    void load();
    void capture();
    void captureImage();
    void deleteImage(const Item& item);
    void setItems(std::vector<Item> items);
    void scheduleExpiry();

    rt::MainLoop& loop_;
    platform::Pasteboard& pasteboard_;
    std::filesystem::path directory_;
    rt::Published<std::vector<Item>> items_{std::vector<Item>()};
    rt::Published<Access> access_{Access::allowed};
    rt::Published<bool> neverAsked_{false};
    rt::Published<bool> isRunning_{false};
    double retention_ = 604800;
    long changeCount_ = 0;
    std::optional<long> ownChangeCount_;
    std::optional<rt::Timer> timer_;
    rt::WorkItem expiry_;
    // The file as read, while it held entries that were skipped.
    std::optional<std::string> damaged_;
    rt::Lifetime lifetime_;
};

}  // namespace tools
