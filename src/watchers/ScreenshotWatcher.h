#pragma once
// Watches the folder the screenshot tool saves into and reports every new
// screenshot or screen recording once. A new image or movie counts only
// when it carries the screen-capture attribute the tool sets on its own
// files; the tool may set it a moment after the file appears, so a file
// without it is looked at again every 0.4 s, seven looks in all.
//
// Folder events, the re-checks and `onShot` run on the main loop; re-checks
// hold the watcher weakly. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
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
    // Beyond this many remembered names the memory is rebuilt from the folder.
    static constexpr size_t knownLimit = 2000;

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

private:
    void scan();
    bool marked(const std::filesystem::path& file) const;
    void check(const std::filesystem::path& file, int attempt);

    rt::MainLoop& loop_;
    platform::ExtendedAttributes& attributes_;
    std::optional<std::filesystem::path> folder_;
    std::unique_ptr<rt::FolderWatcher> source_;
    std::set<std::string> known_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
