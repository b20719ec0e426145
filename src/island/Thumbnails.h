#pragma once
// Small thumbnails of image files (clipboard images in the hub and the
// picker, notification attachments) and of downloaded images (a found
// song's cover), decoded off the main thread and kept (files only) for the
// life of the process.
//
// Guarantees:
// - `image` never blocks on the file: it returns a finished thumbnail, or
//   nothing and (once per key) queues the decode on a worker queue. When a
//   decode finishes, its result is stored and `changes()` fires, on the
//   loop's thread; views that asked then ask again.
// - A thumbnail's short edge is `side` × 2 pixels unless its long edge would
//   pass 512 pixels; its size in points is half its pixel size. Only the
//   scaled image is ever held in memory in full.
// - A file that cannot be read is not read again while it stays the same:
//   the failure remembers the file's size and modification time, so a file
//   still being written (or not yet there) is tried again once it changed.
// - Keys are the side, truncated, "|" and the path: one file asked with two
//   sides gives two thumbnails.
// - `decodeLater` decodes bytes (`decodeFileLater` a file) on the same worker
//   and hands the result to `done` on the loop's thread, keeping nothing;
//   once the loop is gone nothing arrives.
// - `image`, `changes`, `generation` and the two `decode…Later` are
//   main-thread only.
#include <QImage>
#include <QSize>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "rt/MainLoop.h"
#include "rt/Published.h"

namespace island {

struct Thumbnails {
    static std::optional<QImage> image(const std::filesystem::path& file, double side,
                                       rt::MainLoop& loop);
    // Fires after each finished decode (made or failed).
    static rt::Subject<rt::Unit>& changes();
    // Counts the finished decodes, for views that cache their rows.
    static int generation();

    // An image file's content (a download) decoded and scaled as above.
    static void decodeLater(std::string bytes, double side, rt::MainLoop& loop,
                            std::function<void(std::optional<QImage>)> done);
    // An image file (a cover on disk) decoded and scaled as above, read as a
    // placed file.
    static void decodeFileLater(std::filesystem::path file, double side, rt::MainLoop& loop,
                                std::function<void(std::optional<QImage>)> done);

    // The decode itself, on the calling thread: the file (or the bytes)
    // scaled as above, or nothing.
    static std::optional<QImage> decode(const std::filesystem::path& file, double side);
    static std::optional<QImage> decode(std::string_view bytes, double side);

    // Whether a picture whose header gives `size` may be decoded at all:
    // a picture of more pixels than `maximumSourcePixels` is refused before
    // a byte of it is decoded (with a log line naming `what`), since even a
    // decode scaled to a thumbnail walks every source pixel, and a picture
    // of a few megabytes on disk can hold billions of them. Any thread.
    static bool decodable(const QSize& size, std::string_view what);
    static constexpr int64_t maximumSourcePixels = 64'000'000;

    static constexpr int maximumPixels = 512;
    // A larger file is not decoded (the clipboard keeps images far smaller).
    static constexpr size_t maximumFileBytes = 64 * 1024 * 1024;
};

}  // namespace island
