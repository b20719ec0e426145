#pragma once
// Watches the folder the screenshot tool saves into and reports every new
// screenshot or screen recording once. A new image or movie counts only
// when it carries the screen-capture attribute the tool sets on its own
// files; the tool may set it a moment after the file appears, so a file
// without it is looked at again every 0.4 s, seven looks in all, and the
// looks start over when the file, still unmarked, is written and closed
// again (a tool that took longer to write it).
//
// The folder may hold hundreds of thousands of files, so it is listed only
// off the main thread: once at `start` (what is there then is never
// reported) and again when the kernel dropped events. Otherwise the folder
// events name what changed and only those names are looked at; a name that
// leaves is forgotten, so the memory holds what the folder holds. A name
// made or moved in is a new file even when a file of that name was there.
//
// Folder events, listings' results, the re-checks and `onShot` run on the
// main loop; listings and re-checks hold the watcher weakly, and a listing
// of an earlier `start` is dropped. Events that come while the first listing
// runs are held and applied after it. Main thread only.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Defaults.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Folders.h"
#include "rt/Files.h"
#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace watchers {

class ScreenshotWatcher {
public:
    struct Shot {
        std::filesystem::path url;
        bool operator==(const Shot&) const = default;
    };

    static constexpr const char* captureAttribute = "com.apple.metadata:kMDItemIsScreenCapture";

    static const std::set<std::string>& imageTypes();
    static const std::set<std::string>& videoTypes();
    // The file's extension, lower-cased, is a movie type.
    static bool isRecording(const std::filesystem::path& file);
    // Where the screenshot tool saves: its "location" default when that
    // names an existing folder, else the Desktop.
    static std::filesystem::path defaultFolder(platform::Defaults& defaults,
                                               const platform::Folders& folders);
    // Whether the folder lies where the system asks for a privacy permission.
    static bool isProtected(const std::filesystem::path& folder, const std::filesystem::path& home);
    // The visible entries of the folder, in listing order.
    static std::vector<std::filesystem::path> files(const std::filesystem::path& folder);

    using OnShot = std::function<void(const Shot&)>;
    ScreenshotWatcher(
        rt::MainLoop& loop, platform::ExtendedAttributes& attributes,
        OnShot onShot = [](const Shot&) {});
    ~ScreenshotWatcher();
    ScreenshotWatcher(const ScreenshotWatcher&) = delete;
    ScreenshotWatcher& operator=(const ScreenshotWatcher&) = delete;

    OnShot onShot;

    void start(const std::filesystem::path& folder);
    void stop();
    const std::optional<std::filesystem::path>& folder() const { return folder_; }
    bool isWatching() const { return source_ != nullptr; }
    size_t knownCount() const { return known_.size(); }
    // For tests: whether a listing runs on the worker, and how many were made.
    bool isListing() const { return listing_; }
    size_t listings() const { return listings_; }

private:
    void changed(const std::vector<rt::FolderWatcher::Event>& events);
    // A name the events say arrived or changed; `fresh`: it was made or moved
    // in, so it is new even when the name is known.
    void arrived(const std::string& name, bool fresh);
    void list();
    void listed(const std::vector<std::string>& names, uint64_t generation);
    bool marked(const std::filesystem::path& file) const;
    // Looks at an image or movie now, and again in a round of looks while
    // it is unmarked.
    void examine(const std::filesystem::path& file);
    void check(const std::filesystem::path& file, int attempt, uint64_t round);

    rt::MainLoop& loop_;
    platform::ExtendedAttributes& attributes_;
    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<rt::FolderWatcher> source_;
    std::set<std::string> known_;
    // Counts the starts and stops: a listing made for an earlier one is dropped.
    uint64_t generation_ = 0;
    bool seeded_ = false;
    bool listing_ = false;
    bool listAgain_ = false;
    size_t listings_ = 0;
    std::vector<rt::FolderWatcher::Event> held_;
    // Names that arrived while a listing ran: the listing may not hold them.
    std::set<std::string> arrivedWhileListing_;
    // Images and movies seen without the mark and not reported, by the round
    // of looks that follows each (its looks may have run out).
    std::map<std::string, uint64_t> unmarked_;
    uint64_t rounds_ = 0;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
