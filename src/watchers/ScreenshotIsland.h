#pragma once
// A new screenshot or screen recording on the island: an alert with a
// thumbnail, a title and buttons to copy it, put it on the shelf, show it in
// the file viewer or move it to the Trash; a tap opens it. Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>

#include "island/IslandActivity.h"
#include "rt/MainLoop.h"
#include "watchers/ScreenshotWatcher.h"

namespace watchers {

struct ScreenshotIsland {
    ScreenshotIsland() = delete;

    struct Actions {
        std::function<void()> copy;
        std::function<void()> shelve;
        std::function<void()> reveal;
        std::function<void()> trash;
        std::function<void()> open;
    };

    // A 192 × 120 point thumbnail at scale 2 (aspect kept); none when the
    // file cannot be read as an image, is no regular file or is larger than
    // `maximumShotBytes`. Never waits on the file.
    static std::optional<QImage> thumbnail(const std::filesystem::path& file);
    // Past an uncompressed screenshot of the largest display.
    static constexpr size_t maximumShotBytes = 256 * 1024 * 1024;
    static island::IslandActivity activity(const ScreenshotWatcher::Shot& shot,
                                           std::optional<QImage> thumbnail, Actions actions);
    // The short alert that replaces the shot's when its file could not be
    // moved to the Trash (it stays where it was).
    static island::IslandActivity notTrashedActivity(const std::filesystem::path& file);
};

// Makes the shots' thumbnails off the main thread, one at a time, and hands
// each to `done` on the loop's thread in the order the shots were added.
// Of the shots waiting for the worker only the newest is kept: the alerts of
// the ones it overtook would be replaced at once, so a burst of screenshots
// costs one read at work and one waiting, and the last shot's alert comes
// after every earlier one, never before. Nothing arrives once the maker is
// gone. Main thread only.
class ScreenshotThumbnails {
public:
    using Make = std::function<std::optional<QImage>(const std::filesystem::path&)>;
    using Done = std::function<void(const std::filesystem::path&, std::optional<QImage>)>;

    ScreenshotThumbnails(rt::MainLoop& loop, Done done, Make make = &ScreenshotIsland::thumbnail);
    ~ScreenshotThumbnails();
    ScreenshotThumbnails(const ScreenshotThumbnails&) = delete;
    ScreenshotThumbnails& operator=(const ScreenshotThumbnails&) = delete;

    void add(std::filesystem::path file);

private:
    struct Worker;
    std::shared_ptr<Worker> worker_;
    Done done_;
    rt::Lifetime lifetime_;
};

}  // namespace watchers
