#pragma once
// A new screenshot or screen recording on the island: an alert with a
// thumbnail, a title and buttons to copy it, put it on the shelf, show it in
// the file viewer or move it to the Trash; a tap opens it. Main thread only.
#include <functional>
#include <optional>

#include <QImage>

#include "island/IslandActivity.h"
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

}  // namespace watchers
